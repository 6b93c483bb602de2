/*
 * Checks the weighted n-gram counts that are collected along the paths of a transducer, once with
 * values per word and once with values per state. PlainWalk is the yardstick: it follows every
 * path prefix by recursion and adds each value where it meets it, and on random machines both
 * counters must give the same entries in the same order. Small machines worked by hand then show
 * single rules, such as what happens at final states, self-loops, tags, unknown words and cycles.
 * Word ids come from vocabularyOf, which numbers the words of a machine and has to be run on that
 * machine before counting.
 */
#include "lm/grammars/path_counts.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lm/grammars/transducer_counts.h"
#include "support/console_capture.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {
namespace {

using Entries = std::vector<std::pair<std::vector<uint64_t>, double>>;

// Keeps the rows in table order instead of sorting them, so comparing two results also compares
// the order in which n-grams were first met.
Entries entriesOf(const ngramTable& table) {
  Entries entries;
  for (uint64_t i = 0; i < table.S; ++i) {
    const auto ids = table.ids(i);
    entries.emplace_back(std::vector<uint64_t>(ids.begin(), ids.end()), table.c[i]);
  }
  return entries;
}

// The walk written plainly: every path prefix followed, the values added as they are met.
struct PlainWalk {
  // The machine and the words are held by reference and must outlive the walk.
  const zarn_trans& t;
  const u64hash& words;
  uint16_t order;
  // Receives the length n of the run, its n + 1 states, its n word ids and whether the state it
  // ends in is final. Entries of the arrays beyond those are 0 or belong to no run.
  std::function<double(uint16_t, const uint32_t*, const uint64_t*, bool)> value;
  Entries entries;

  // A known run grows in place and a new one goes to the end. The search is linear, which is slow
  // but keeps the order of first meeting without further bookkeeping.
  void add(const std::vector<uint64_t>& ids, double v) {
    for (auto& [key, count] : entries) {
      if (key == ids) {
        count += v;
        return;
      }
    }
    entries.emplace_back(ids, v);
  }

  // Self-loops are left out here. They add nothing to the counts, and the recursion in walk would
  // never end on one.
  std::vector<uint32_t> arcs(uint32_t s) const {
    std::vector<uint32_t> out;
    for (ArcIter it = zarn_arcs_out(t, s); !it.done(); it.next())
      if (zarn_arc_next_state(t, it.value()) != s) out.push_back(it.value());
    return out;
  }
  uint64_t word(uint32_t arc) const { return words.find(zarn_arc_olabel_text(t, arc)); }

  // Counts the runs that begin with each arc leaving s and then does the same from the state the
  // arc leads to. Nothing remembers visited states, so a state reached by two paths is walked
  // twice and its runs count twice. It needs a machine without cycles other than self-loops.
  void walk(uint32_t s) {
    for (const uint32_t f1 : arcs(s)) {
      uint32_t states[4] = {s, zarn_arc_next_state(t, f1), 0, 0};
      uint64_t ids[3] = {word(f1), 0, 0};
      if (order == 1) {
        add({ids[0]}, value(1, states, ids, zarn_is_final(t, states[1])));
      } else {
        for (const uint32_t f2 : arcs(states[1])) {
          states[2] = zarn_arc_next_state(t, f2);
          ids[1] = word(f2);
          if (order == 2) {
            add({ids[0], ids[1]}, value(2, states, ids, zarn_is_final(t, states[2])));
            continue;
          }
          for (const uint32_t f3 : arcs(states[2])) {
            states[3] = zarn_arc_next_state(t, f3);
            ids[2] = word(f3);
            add({ids[0], ids[1], ids[2]}, value(3, states, ids, zarn_is_final(t, states[3])));
          }
        }
      }
      // Comes after all runs that begin with f1 and before the next arc, which fixes the order of
      // entries. With arcs x and y from 0 to 1 and z from 1 to 2, single words are met as x, z, y,
      // z, so the entries are x 1, z 2, y 1.
      walk(states[1]);
    }
  }
};

// A random acyclic transducer with self-loops, parallel arcs and random final states.
RcPtr<dynatrans> randomMachine(std::mt19937& random, uint32_t states) {
  static const char* const kWords[] = {"a", "b", "c", "</s>"};
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  for (uint32_t s = 0; s + 1 < states; ++s) {
    for (uint32_t i = random() % 3; i > 0; --i) {
      const char* word = kWords[random() % 4];
      // Targets lie above s, which rules out cycles. With 4 states and s = 1 the remainder is 0 or
      // 1, so the arc goes to 2 or 3. The loop stops before the last state, where the divisor
      // would be 0.
      zarn_add_arc(*t, s, s + 1 + random() % (states - s - 1), word, word, 0);
    }
    // Added apart from the other arcs, to show that the counters pass over self-loops.
    if (random() % 4 == 0) zarn_add_arc(*t, s, s, "c", "c", 0);
    if (random() % 3 == 0) zarn_add_final(*t, s);
  }
  zarn_add_final(*t, states - 1);
  return t;
}

// The same words in both directions: the hash gives the id of a word, the table has the word of an
// id and the number of words.
struct Vocabulary {
  u64hash words{1000};
  Owned<wordTable> table = new_wordTable(0);
};

Vocabulary vocabularyOf(const zarn_trans& t) {
  Vocabulary v;
  // Twelve states are enough for the machines here, the largest of which has 10. A bigger machine
  // needs a longer list, or words on its later states would be missing.
  const uint32_t all[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  // The list is cut to the states that exist. Output labels are collected because PlainWalk looks
  // up output labels too.
  collect_arc_words(t, v.words, *v.table, std::span(all).first(std::min<size_t>(12, zarn_num_states(t))), true,
                    WalkLabels::Output);
  return v;
}

TEST(PathCounts, AddEachRunOnceForEveryPathThatLeadsToIt) {
  std::mt19937 random(4242);
  for (int round = 0; round < 200; ++round) {
    const RcPtr<dynatrans> t = randomMachine(random, 2 + random() % 9);
    const Vocabulary v = vocabularyOf(*t);
    // One value per word id, so each id of this machine is inside the arrays.
    std::vector<double> p(v.table->W);
    std::vector<double> q(v.table->W);
    // Whole numbers keep the sums exact, so that the results can be compared without a tolerance
    // even if values are added in another order.
    for (double& x : p) x = 1 + random() % 5;
    for (double& x : q) x = 1 + random() % 7;
    uhash a(8);
    uhash b(8);
    for (uint32_t s = 0; s < zarn_num_states(*t); ++s) {
      // The hashes are keyed by the state number as text. About half the states get no entry, so
      // that the default for a missing state is tested as well.
      if (random() % 2) a.insert(std::to_string(s), 2 + random() % 3);
      if (random() % 2) b.insert(std::to_string(s), 5 + random() % 3);
    }
    const auto hashValue = [](const uhash& h, uint32_t s) {
      const uint64_t found = h.find(std::to_string(s));
      // A state without an entry counts as 1, which leaves a product unchanged.
      return found == uhash::kMissing ? 1.0 : static_cast<double>(found);
    };
    // State 0 is always a start, sometimes joined by another and sometimes by itself again. A
    // start given twice counts its runs twice.
    std::vector<uint32_t> starts{0};
    if (random() % 2) starts.push_back(static_cast<uint32_t>(random() % zarn_num_states(*t)));
    if (random() % 2) starts.push_back(0);

    for (uint16_t order = 1; order <= 3; ++order) {
      SCOPED_TRACE("round " + std::to_string(round) + " order " + std::to_string(order));
      // A single word takes both values from itself. For longer runs p comes from the last word,
      // while the place of q depends on whether the run ends in a final state: for two words the
      // first if final, else the last; for three the middle if final, else the first.
      PlainWalk byWord{*t, v.words, order, [&](uint16_t n, const uint32_t*, const uint64_t* w, bool last) {
                         if (n == 1) return q[w[0]] * p[w[0]];
                         if (n == 2) return last ? p[w[1]] * q[w[0]] : q[w[1]] * p[w[1]];
                         return last ? p[w[2]] * q[w[1]] : p[w[2]] * q[w[0]];
                       }};
      // A is read at the state that the last arc leaves, s[n - 1]. B follows the final state: for
      // two arcs it is read at s[0] if the run ends in one and at s[1] if not, for three at s[1]
      // or s[0].
      PlainWalk byState{*t, v.words, order, [&](uint16_t n, const uint32_t* s, const uint64_t*, bool last) {
                          const auto A = [&](int i) { return hashValue(a, s[i]); };
                          const auto B = [&](int i) { return hashValue(b, s[i]); };
                          if (n == 1) return A(0) * B(0);
                          if (n == 2) return last ? A(1) * B(0) : A(1) * B(1);
                          return last ? A(2) * B(1) : A(2) * B(0);
                        }};
      for (const uint32_t s : starts) {
        byWord.walk(s);
        byState.walk(s);
      }
      const auto words = zarn_get_path_counts(t.get(), order, starts, p, q, v.words, kNoNgram, 0);
      const auto states = zarn_get_path_counts_by_state(t.get(), order, starts, a, b, v.words, kNoNgram, 0);
      ASSERT_TRUE(words && states);
      EXPECT_EQ(entriesOf(*words), byWord.entries);
      EXPECT_EQ(entriesOf(*states), byState.entries);
    }
  }
}

TEST(PathCounts, FollowTheExamples) {
  // 0 -a-> 1 -b-> 2, and a diamond 0 -x-> 1, 0 -y-> 1, 1 -z-> 2.
  const RcPtr<dynatrans> chain = zarn_dynatrans_new();
  zarn_add_arc(*chain, 0, 1, "a", "a", 0);
  zarn_add_arc(*chain, 1, 2, "b", "b", 0);
  // The self-loop must leave no trace: neither "b b" nor a second "a b" may appear in the results
  // below.
  zarn_add_arc(*chain, 1, 1, "b", "b", 0);
  const Vocabulary v = vocabularyOf(*chain);
  const uint32_t start[] = {0};
  const std::vector<double> ones(2, 1.0);
  const std::vector<double> p{1, 2};
  const std::vector<double> q{1, 3};
  // State 2 is not final yet, so both values come from the last word, b: q is 3 and p is 2, which
  // gives 6.
  EXPECT_EQ(entriesOf(*zarn_get_path_counts(chain.get(), 2, start, p, q, v.words, kNoNgram, 0)),
            (Entries{{{0, 1}, 6}}));
  // Now the run ends in a final state, where q is taken from a. With all values at 1 the count is
  // just the number of paths, 1.
  zarn_add_final(*chain, 2);
  EXPECT_EQ(entriesOf(*zarn_get_path_counts(chain.get(), 2, start, ones, ones, v.words, kNoNgram, 0)),
            (Entries{{{0, 1}, 1}}));

  const RcPtr<dynatrans> diamond = zarn_dynatrans_new();
  zarn_add_arc(*diamond, 0, 1, "x", "x", 0);
  zarn_add_arc(*diamond, 0, 1, "y", "y", 0);
  zarn_add_arc(*diamond, 1, 2, "z", "z", 0);
  const Vocabulary d = vocabularyOf(*diamond);
  // An empty hash makes each state read as 1, so the results are plain path counts.
  const uhash none(0);
  // The ids are x 0, y 1 and z 2. z is reached through x and through y, so it counts 2, and it
  // stands before y because the walk goes on from x first.
  EXPECT_EQ(entriesOf(*zarn_get_path_counts_by_state(diamond.get(), 1, start, none, none, d.words, kNoNgram, 0)),
            (Entries{{{0}, 1}, {{2}, 2}, {{1}, 1}}));
  // With z as the end word, (x z) stays and (z ...) would go; as the first word, (x z) goes.
  EXPECT_EQ(entriesOf(*zarn_get_path_counts_by_state(diamond.get(), 2, start, none, none, d.words, 2, 0)).size(), 2u);
  // Here x is the end word. The run (x z) would continue past it and is left out, so only (y z)
  // remains.
  EXPECT_TRUE(entriesOf(*zarn_get_path_counts_by_state(diamond.get(), 2, start, none, none, d.words, 0, 0)).size() ==
              1u);
}

// The word beyond the arrays reads 0; an unknown word ends the count where it is met; tags can be passed over.
TEST(PathCounts, StayInsideTheirInputs) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  zarn_add_arc(*t, 0, 2, "b", "b", 0);
  zarn_add_arc(*t, 0, 3, "{tag}", "{tag}", 0);
  const Vocabulary v = vocabularyOf(*t);
  const uint32_t start[] = {0};
  const std::vector<double> one{2.0};
  // The arrays have one value, for a, which gives 2 * 2 = 4. The word b has id 1, beyond them, and
  // keeps an entry with 0. The last argument, 1, passes over the tag, which would otherwise be a
  // third entry.
  EXPECT_EQ(entriesOf(*zarn_get_path_counts(t.get(), 1, start, one, one, v.words, kNoNgram, 1)),
            (Entries{{{0}, 4}, {{1}, 0}}));

  // Knows a but not b. What was counted before b is kept, and the tag after it is not reached, so
  // there is only one message.
  u64hash partial(8);
  partial.insert("a", 0);
  test::ConsoleCapture console;
  EXPECT_EQ(entriesOf(*zarn_get_path_counts(t.get(), 1, start, one, one, partial, kNoNgram, 0)), (Entries{{{0}, 4}}));
  EXPECT_EQ(console.err, "Error! Unknown word, not found in hash: b\n");
}

TEST(PathCounts, RefuseCyclesAndBadOrders) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  zarn_add_arc(*t, 1, 2, "b", "b", 0);
  // Closes the cycle 1, 2, 1, which no self-loop rule covers; following it would give endlessly
  // many paths.
  zarn_add_arc(*t, 2, 1, "c", "c", 0);
  const Vocabulary v = vocabularyOf(*t);
  const uint32_t start[] = {0};
  const uhash none(0);
  test::ConsoleCapture console;
  zarn_lm_error err;
  EXPECT_FALSE(zarn_get_path_counts_by_state(t.get(), 2, start, none, none, v.words, kNoNgram, 0, &err));
  EXPECT_EQ(err.code, kLmGrammarConversion);
  EXPECT_FALSE(zarn_get_path_counts_by_state(t.get(), 4, start, none, none, v.words, kNoNgram, 0));
  // A null transducer gives an empty table, not null, so this case is told from the refusals above
  // by its result.
  const auto empty = zarn_get_path_counts_by_state(nullptr, 2, start, none, none, v.words, kNoNgram, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->S, 0u);
  EXPECT_EQ(console.err,
            "Error! The transducer has a cycle other than a self-loop, so its paths cannot be counted\n"
            "Error! 4 nGramOrder not supported\nError! NULL transducer in zarn_get_path_counts\n");
}

// The expected numbers multiply along a run: two parallel arcs a from 0 to 1, one b and one c make
// two runs. The self-loop at 0 also carries a but is not counted.
TEST(PathCounts, CountArcsAndWordRunsAtAState) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  zarn_add_arc(*t, 0, 2, "b", "b", 0);
  zarn_add_arc(*t, 0, 0, "a", "a", 0);
  zarn_add_arc(*t, 1, 2, "b", "b", 0);
  zarn_add_arc(*t, 2, 3, "c", "c", 0);
  const Vocabulary v = vocabularyOf(*t);
  // Three arcs leave state 0 for other states. With the flag false, as in the next line, the arcs
  // that enter the state are counted, two for state 2.
  EXPECT_EQ(count_arcs(*t, 0, true), 3u);
  EXPECT_EQ(count_arcs(*t, 2, false), 2u);
  EXPECT_EQ(count_arcs_to_state(*t, 0, 1, true), 2u);
  EXPECT_EQ(count_word_arcs(*t, 0, v.words, 0, true, false), 2u);
  EXPECT_EQ(count_word_pairs(*t, 0, v.words, 0, 1, true, false), 2u);
  EXPECT_EQ(count_word_triples(*t, 0, v.words, 0, 1, 2, true, false), 2u);
  // One c enters state 3, and two arcs b enter state 2, from 0 and from 1, which makes two runs.
  EXPECT_EQ(count_word_pairs(*t, 3, v.words, 2, 1, false, false), 2u);  // c then b, walking backwards.
  // An empty hash knows none of the words. The count stops at the first one with 0, so the message
  // appears once although several arcs carry a.
  u64hash partial(8);
  test::ConsoleCapture console;
  EXPECT_EQ(count_word_arcs(*t, 0, partial, 0, true, false), 0u);
  EXPECT_EQ(console.err, "Error! Unseen word in hwords --> a\n");
}

// "</s>" is new here and takes an id beyond both arrays, which stay as they are there.
TEST(PathCounts, SetBoundaryValuesOnlyInsideTheArrays) {
  Owned<ngramCounts> counts = new_ngramCounts(2, 0);
  u64hash words(8);
  for (const char* w : {"<s>", "a", "b"}) {
    // The id is the number of words in the table before the word is added, so the hash and the
    // table agree: <s> is 0, a is 1, b is 2.
    words.insert(w, counts->t->W);
    add_word_ngramCounts(counts.get(), w);
  }
  std::vector<double> p{5, 1, 2};
  std::vector<double> q{5, 3, 4};
  test::ConsoleCapture console;
  set_boundary_values(p, q, &words, counts.get());
  // Only the place of <s> changes, index 0 in both arrays. The entries of ordinary words stay, and
  // neither array grows.
  EXPECT_EQ(p, (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(q, (std::vector<double>{0, 3, 4}));
  // The new word takes the next free id, 3, while the arrays end at index 2, so no value can be
  // written for it. The table still records it as the sentence end.
  EXPECT_EQ(words.find("</s>"), 3u);
  EXPECT_EQ(counts->t->st, 0);
  EXPECT_EQ(counts->t->en, 3);
}

}  // namespace
}  // namespace vrn
