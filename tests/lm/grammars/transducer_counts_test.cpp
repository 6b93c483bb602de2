/*
 * Checks the n-gram counts that zarn_g_to_ngram_counts takes from a grammar transducer. Expected
 * values come from three sources: a slow reference that walks each path of small random grammars,
 * numbers worked out by hand, and the separate counter for grammar networks. Results of either
 * counter pass through countsOf into a plain map from words to count, and sameCounts compares two
 * such maps. Other tests pin down which input is refused, with its error code or console text, and
 * that the caller's grammar keeps its number of arcs.
 */
#include "lm/grammars/transducer_counts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "grammar/transducer/regex_reader.h"
#include "lm/grammars/network_counts.h"
#include "support/console_capture.h"

namespace vrn {
namespace {

using Words = std::vector<std::string>;
using Counts = std::map<Words, double>;

// Flattens the tables of all orders into one map, so n-grams of different lengths share one key
// type. A null table simply leaves its order out.
Counts countsOf(const ngramCounts& set) {
  Counts counts;
  for (uint16_t k = 0; k < set.K; ++k) {
    const ngramTable* table = set.g[k].get();
    for (uint64_t i = 0; table && i < table->S; ++i) {
      Words words;
      for (const uint64_t id : table->ids(i)) words.emplace_back(set.t->word(id));
      // Adding creates the key even when the count is 0; the test of branches that end nowhere
      // relies on finding such zero entries.
      counts[words] += table->c[i];
    }
  }
  return counts;
}

testing::AssertionResult sameCounts(const Counts& expected, const Counts& actual) {
  // With equal sizes, the one-way search below is enough: once each expected n-gram is found,
  // actual has no room for an extra one.
  if (expected.size() != actual.size())
    return testing::AssertionFailure() << expected.size() << " n-grams expected, " << actual.size() << " found";
  for (const auto& [words, count] : expected) {
    const auto found = actual.find(words);
    std::string text;
    for (const std::string& w : words) text += w + " ";
    if (found == actual.end()) return testing::AssertionFailure() << "missing " << text;
    // The tolerance is relative above 1 and absolute below: a count of 2000 may be off by 2e-6, a
    // count of 0.1 by 1e-9.
    if (std::abs(found->second - count) > 1e-9 * std::max(1.0, count))
      return testing::AssertionFailure() << text << ": " << found->second << " instead of " << count;
  }
  return testing::AssertionSuccess();
}

// A random acyclic grammar: arcs lead only to higher states, states without arcs are the final ones, and some states
// carry self-loops, which no path takes. Weights are quarters up to 10.
RcPtr<dynatrans> randomGrammar(std::mt19937& random) {
  static const char* const kWords[] = {"a", "b", "c", "d", "</s>", "{tag}"};
  const uint32_t states = 3 + random() % 8;
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  for (uint32_t s = 0; s + 1 < states; ++s) {
    const uint32_t arcs = 1 + random() % 3;
    for (uint32_t i = 0; i < arcs; ++i) {
      // The target falls between s + 1 and the last state: with 5 states and s = 3 the modulus is
      // 1 and the target 4. The outer loop stops before the last state, where the modulus would be
      // 0.
      const uint32_t target = s + 1 + random() % (states - s - 1);
      const char* word = kWords[random() % 6];
      zarn_add_arc(*t, s, target, word, word, static_cast<float>(random() % 41) / 4);
    }
    // The state already has an arc onward here, so a self-loop is not its sole way out.
    if (random() % 5 == 0) zarn_add_arc(*t, s, s, "a", "a", 1);
  }
  for (uint32_t s = 0; s < states; ++s) {
    if (zarn_arcs_out(*t, s).done()) zarn_add_final(*t, s);
  }
  return t;
}

// Lists every path from the start state to a state without arcs, and adds for each run of one to three arcs on it the
// probability of the run's last arc.
Counts countByListing(const zarn_trans& t, size_t order, bool skipTags) {
  struct Step {
    std::string word;
    double probability;
  };
  Counts counts;
  std::vector<Step> path;
  // All levels of the recursion share path: an arc is pushed before the walk below it and popped
  // after, so at a leaf path holds exactly the arcs from the start state to there.
  std::function<void(uint32_t)> walk = [&](uint32_t s) {
    bool leaf = true;
    for (ArcIter it = zarn_arcs_out(t, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      const uint32_t target = zarn_arc_next_state(t, arc);
      // This comes before leaf is cleared, so a self-loop does not count as a way onward.
      if (target == s) continue;
      leaf = false;
      // A weight w stands for the probability 10^(-w/10): 0 gives 1, 2.5 about 0.56 and 10 gives
      // 0.1.
      path.push_back({zarn_arc_olabel_text(t, arc), std::pow(10.0, -zarn_arc_weight(t, arc) / 10.0)});
      walk(target);
      path.pop_back();
    }
    if (!leaf) return;
    // Runs are added at the end of a path, not while walking, so a run shared by several paths is
    // added once for each of them.
    for (size_t last = 0; last < path.size(); ++last) {
      Words words;
      for (size_t n = 1; n <= order && n <= last + 1; ++n) {
        const std::string& word = path[last + 1 - n].word;
        // Words are gathered backwards from the last one, so a tag ends this run and the longer
        // ones that would reach across it. A tag in last place leaves nothing to count.
        if (skipTags && (word[0] == '{' || word[0] == '}')) break;
        words.insert(words.begin(), word);
        // The search leaves out the last word: "a </s>" is counted, while "</s> b" is not.
        const bool endInside = std::find(words.begin(), words.end() - 1, "</s>") != words.end() - 1;
        if (!endInside) counts[words] += path[last].probability;
      }
    }
  };
  walk(zarn_start_states(t)[0]);
  return counts;
}

Owned<ngramCounts> countSpec(const std::string& spec, uint16_t order, uint8_t minimize = 1, uint8_t skipTags = 0,
                             zarn_lm_error* err = nullptr) {
  const RcPtr<dynatrans> grammar = zarn_read_regex(spec, nullptr, nullptr);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot stand in a
  // function that returns one. The null result carries the failure on to the caller.
  EXPECT_TRUE(grammar) << spec;
  if (!grammar) return nullptr;
  return zarn_g_to_ngram_counts(grammar.get(), order, minimize, 0.0, 0, 0, skipTags, err);
}

TEST(GrammarTransducerCounts, EqualTheCountsOfEveryListedPath) {
  std::mt19937 random(1618);
  for (int round = 0; round < 300; ++round) {
    const RcPtr<dynatrans> grammar = randomGrammar(random);
    for (uint16_t order = 1; order <= 3; ++order) {
      for (uint8_t skipTags = 0; skipTags <= 1; ++skipTags) {
        SCOPED_TRACE("round " + std::to_string(round) + " order " + std::to_string(order) + " skip " +
                     std::to_string(skipTags));
        // Minimizing is off, so the counter and the listing see the same arcs.
        const auto counts = zarn_g_to_ngram_counts(grammar.get(), order, 0, 0.0, 0, 0, skipTags);
        ASSERT_TRUE(counts);
        EXPECT_TRUE(sameCounts(countByListing(*grammar, order, skipTags), countsOf(*counts)));
      }
    }
  }
}

// The counts of a small worked example, and a weight of 10 on one arc, which weighs its unigram and the bigram
// that it ends by 0.1 and nothing else.
TEST(GrammarTransducerCounts, WeighEachRunByItsLastArc) {
  const Counts plain = countsOf(*countSpec("g = <s> (a | b) c </s> ;", 2, 0));
  // Two sentences, "<s> a c </s>" and "<s> b c </s>": what both contain counts 2, what passes
  // through "a" or "b" counts 1.
  const Counts expected{{{"<s>"}, 2},      {{"a"}, 1},        {{"b"}, 1},      {{"c"}, 2},      {{"</s>"}, 2},
                        {{"<s>", "a"}, 1}, {{"<s>", "b"}, 1}, {{"a", "c"}, 1}, {{"b", "c"}, 1}, {{"c", "</s>"}, 2}};
  EXPECT_TRUE(sameCounts(expected, plain));

  Counts weighted = expected;
  weighted[{"a"}] = 0.1;
  weighted[{"<s>", "a"}] = 0.1;
  EXPECT_TRUE(sameCounts(weighted, countsOf(*countSpec("g = <s> (a/10 | b) c </s> ;", 2, 0))));
}

TEST(GrammarTransducerCounts, DropRunsThatHoldTheEndWordBeforeTheirLast) {
  // Of the runs ending in "b", just the unigram survives, since the longer ones hold "</s>" before
  // it. In "a </s>" the end word is last, so that run stays.
  const Counts counts = countsOf(*countSpec("g = <s> a </s> b ;", 3, 0));
  EXPECT_EQ(counts.count({"</s>", "b"}), 0u);
  EXPECT_EQ(counts.count({"a", "</s>", "b"}), 0u);
  EXPECT_EQ(counts.at({"b"}), 1);
  EXPECT_EQ(counts.at({"a", "</s>"}), 1);
}

TEST(GrammarTransducerCounts, PassOverTagsWhenAsked) {
  const Counts skipped = countsOf(*countSpec("g = <s> from {city} home </s> ;", 2, 0, 1));
  // Skipping a tag does not join its neighbours: "from home" must not appear as a bigram.
  EXPECT_EQ(skipped.count({"from", "home"}), 0u);
  EXPECT_EQ(skipped.count({"from", "{city}"}), 0u);
  EXPECT_EQ(skipped.count({"{city}"}), 0u);
  EXPECT_EQ(skipped.at({"home", "</s>"}), 1);
  const Counts kept = countsOf(*countSpec("g = <s> from {city} home </s> ;", 2, 0, 0));
  EXPECT_EQ(kept.at({"from", "{city}"}), 1);
}

// A branch that ends nowhere lies on no sentence: its n-grams are entered with nothing, after a message.
TEST(GrammarTransducerCounts, CountNothingOnBranchesThatEndNowhere) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "<s>", "<s>", 0);
  zarn_add_arc(*t, 1, 2, "a", "a", 0);
  zarn_add_arc(*t, 2, 3, "</s>", "</s>", 0);
  zarn_add_arc(*t, 1, 4, "lost", "lost", 0);
  zarn_add_final(*t, 3);
  test::ConsoleCapture console;
  const auto counts = zarn_g_to_ngram_counts(t.get(), 2, 0, 0.0, 0, 0, 0);
  ASSERT_TRUE(counts);
  const Counts found = countsOf(*counts);
  // at() throws if the key is absent, so these two lines also check that the entries exist with a
  // count of 0.
  EXPECT_EQ(found.at({"lost"}), 0);
  EXPECT_EQ(found.at({"<s>", "lost"}), 0);
  EXPECT_EQ(found.at({"<s>", "a"}), 1);
  EXPECT_EQ(console.err,
            "Error! pw not found, prev_state=1 next_state=4 pw=18446744073709551615 wgt=1.000000 cannot update "
            "pathCounts[lost]\n");
}

// 2^70 sentences: a count in 64-bit integers would have wrapped.
TEST(GrammarTransducerCounts, CountBeyondSixtyFourBits) {
  std::string chain;
  for (int i = 0; i < 70; ++i) chain += "(a | b) ";
  const Counts counts = countsOf(*countSpec("g = <s> " + chain + "</s> ;", 2));
  // Each of the 2^70 sentences has one "<s>". "a" can fill any of 70 places, each in 2^69
  // sentences, and "a b" any of 69 neighbouring pairs, each in 2^68. These values fit a double
  // exactly, hence the plain equality.
  EXPECT_EQ(counts.at({"<s>"}), std::ldexp(1.0, 70));
  EXPECT_EQ(counts.at({"a"}), 70 * std::ldexp(1.0, 69));
  EXPECT_EQ(counts.at({"a", "b"}), 69 * std::ldexp(1.0, 68));
}

TEST(GrammarTransducerCounts, FollowNoSelfLoop) {
  const Counts counts = countsOf(*countSpec("g = <s> a x* b </s> ;", 2));
  EXPECT_EQ(counts.count({"x"}), 0u);
  EXPECT_EQ(counts.at({"a", "b"}), 1);
}

TEST(GrammarTransducerCounts, RefuseCyclesAndBadArguments) {
  for (const char* spec : {"g = <s> a (b c)* d </s> ;", "g = <s> (a | b c)+ </s> ;"}) {
    SCOPED_TRACE(spec);
    test::ConsoleCapture console;
    zarn_lm_error err;
    // Both specifications repeat "b c", a cycle through two arcs, which is refused, unlike the
    // self-loop of the test above.
    EXPECT_FALSE(countSpec(spec, 3, 1, 0, &err));
    EXPECT_EQ(err.code, kLmGrammarConversion);
    EXPECT_NE(console.err.find("Error! The grammar has a cycle"), std::string::npos);
  }
  test::ConsoleCapture console;
  EXPECT_FALSE(countSpec("g = a ;", 4));
  EXPECT_FALSE(zarn_g_to_ngram_counts(nullptr, 2, 0, 0, 0, 0, 0));
  // The exact text shows that each refused call prints one line, and that reading "g = a ;" prints
  // none.
  EXPECT_EQ(console.err, "Error! ngram 4 not supported\nError! NULL fst in zarn_g_to_ngram_counts\n");
}

// After "<s>", "a" reads two ways whose weights part by 2 on every further "a": no deterministic form, so no minimal
// one, and the build says so instead of running on.
TEST(GrammarTransducerCounts, RefuseToMinimizeAGrammarThatCannotBeDeterminized) {
  const RcPtr<dynatrans> grammar = zarn_dynatrans_new();
  zarn_add_arc(*grammar, 0, 1, "<s>", "<s>", 0);
  zarn_add_arc(*grammar, 1, 2, "a", "a", 1);
  zarn_add_arc(*grammar, 2, 2, "a", "a", 1);
  // After k times "a" the way through state 2 weighs k and the way through state 3 weighs 3k - 1,
  // so the gap runs 1, 3, 5 and never settles.
  zarn_add_arc(*grammar, 1, 3, "a", "a", 2);
  zarn_add_arc(*grammar, 3, 3, "a", "a", 3);
  zarn_add_arc(*grammar, 2, 4, "</s>", "</s>", 0);
  zarn_add_arc(*grammar, 3, 4, "</s>", "</s>", 0);
  zarn_add_final(*grammar, 4);
  test::ConsoleCapture console;
  zarn_lm_error err;
  EXPECT_FALSE(zarn_g_to_ngram_counts(grammar.get(), 2, 1, 0.0, 0, 0, 0, &err));
  EXPECT_EQ(err.code, kLmGrammarConversion);
  EXPECT_NE(console.err.find("is not determinizable"), std::string::npos) << console.err;
  // The same grammar can be counted without minimizing, because its only cycles are self-loops,
  // which the counter does not follow.
  EXPECT_TRUE(zarn_g_to_ngram_counts(grammar.get(), 2, 0, 0.0, 0, 0, 0));
}

// A random expression over a few words and the same text as a grammar and as a specification.
std::string randomExpression(std::mt19937& random, int depth) {
  static const char* const kWords[] = {"a", "b", "c", "d", "e"};
  // Kind 0 is a single word, 1 a choice and 2 a sequence, as in "(a | (b c))". At depth 0 a word
  // is forced, which ends the recursion.
  const int kind = depth <= 0 ? 0 : static_cast<int>(random() % 3);
  if (kind == 0) return kWords[random() % 5];
  const size_t parts = 2 + random() % 2;
  std::string text = "(";
  for (size_t i = 0; i < parts; ++i) text += (i ? (kind == 1 ? " | " : " ") : "") + randomExpression(random, depth - 1);
  return text + ")";
}

TEST(GrammarTransducerCounts, AgreeWithTheCountsOfTheGrammarNetwork) {
  std::mt19937 random(31415);
  for (int round = 0; round < 60; ++round) {
    const std::string expression = randomExpression(random, 1 + static_cast<int>(random() % 4));
    for (uint16_t order = 1; order <= 3; ++order) {
      SCOPED_TRACE(expression + " order " + std::to_string(order));
      Owned<grammarGraph> network;
      const auto fromNetwork =
          grammar_to_ngram_counts("g = " + expression + ";", nullptr, &network, order, 1, 0.0, "<s>", "</s>");
      ASSERT_TRUE(fromNetwork);
      // The network counter receives the boundary words as arguments; here they have to be written
      // into the text to give the same sentences.
      const auto fromTransducer = countSpec("g = <s> " + expression + " </s> ;", order);
      ASSERT_TRUE(fromTransducer);
      EXPECT_TRUE(sameCounts(countsOf(*fromNetwork), countsOf(*fromTransducer)));
    }
  }
}

TEST(GrammarTransducerCounts, LeaveTheCallersGrammarAlone) {
  const RcPtr<dynatrans> grammar = zarn_read_regex("g = <s> a? b </s> ;", nullptr, nullptr);
  ASSERT_TRUE(grammar);
  const uint64_t arcs = zarn_num_arcs(*grammar);
  ASSERT_TRUE(zarn_g_to_ngram_counts(grammar.get(), 2, 0, 0.0, 0, 0, 0));
  // An arc added to or removed from the caller's grammar would change this number.
  EXPECT_EQ(zarn_num_arcs(*grammar), arcs);
}

}  // namespace
}  // namespace vrn
