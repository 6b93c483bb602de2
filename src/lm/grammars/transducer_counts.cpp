/*
 * Turns a grammar transducer into n-gram counts in stages. countGrammarNgrams makes a working
 * copy, orders its states topologically, collects the output words, computes two path numbers per
 * state and then walks breadth-first from the start states, adding at each visited state the runs
 * that begin there. The stages cannot be swapped: the path numbers need the topological order, and
 * the collector refers to the word hash and the path numbers while it runs. Failures print a
 * message and come back as a status, which zarn_g_to_ngram_counts turns into a null result.
 */
#include "lm/grammars/transducer_counts.h"

#include <cinttypes>
#include <cmath>
#include <optional>

#include "core/base/console.h"
#include "lm/words/word_table.h"
#include "zarn/graph/operations.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"

namespace vrn {
namespace {

constexpr uint64_t kFirstQueueRoom = 1024;
constexpr uint64_t kFirstWords = 1000;

// Weight 0 gives 1, weight 10 gives 0.1 and weight 20 gives 0.01.
double arcProbability(const zarn_trans& t, uint32_t arc) {
  return std::pow(10.0, -static_cast<double>(zarn_arc_weight(t, arc)) / 10.0);
}

bool isSelfLoop(const zarn_trans& t, uint32_t arc) {
  return zarn_arc_prev_state(t, arc) == zarn_arc_next_state(t, arc);
}

// The states in an order in which every arc other than a self-loop leads forwards; nothing when a cycle remains.
std::optional<Vector<uint32_t>> topologicalOrder(const zarn_trans& t) {
  const auto n = static_cast<uint32_t>(zarn_num_states(t));
  // Parallel arcs are counted one by one here and taken off one by one below, so a state entered
  // twice from the same source waits for both arcs. A self-loop must stay out, or its state would
  // wait for itself for ever.
  Vector<uint32_t> pending(n, 0);  // Arcs still to come in.
  for (uint32_t s = 0; s < n; ++s) {
    for (ArcIter it = zarn_arcs_out(t, s); !it.done(); it.next()) {
      const uint32_t target = zarn_arc_next_state(t, it.value());
      if (target != s && target < n) ++pending[target];
    }
  }
  Vector<uint32_t> order;
  order.reserve(n);
  for (uint32_t s = 0; s < n; ++s) {
    if (pending[s] == 0) order.push_back(s);
  }
  // The result doubles as the work queue, read by index because push_back may move the elements.
  // With arcs 0->1, 0->2 and 1->2 the pending counts are 0, 1, 2: state 0 frees 1 and lowers 2 to
  // one, then 1 frees 2, giving 0, 1, 2.
  for (size_t next = 0; next < order.size(); ++next) {
    const uint32_t s = order[next];
    for (ArcIter it = zarn_arcs_out(t, s); !it.done(); it.next()) {
      const uint32_t target = zarn_arc_next_state(t, it.value());
      if (target != s && target < n && --pending[target] == 0) order.push_back(target);
    }
  }
  // States on a cycle, and those behind it, never drop to zero pending arcs, so a short order
  // means a cycle. A transducer without states gives an empty order, not nullopt.
  if (order.size() < n) return std::nullopt;
  return order;
}

// Path numbers of every state. Nf(s) counts the paths from s to a state without arcs, among the states from which a
// final state can be reached (0 elsewhere); Nb(s) counts the paths from a start state to s. A state that lies on no
// such path of its own (a final state whose arcs lead nowhere, a start state) still counts as one.
struct PathNumbers {
  Vector<double> forward;
  Vector<double> backward;
};

PathNumbers countPathNumbers(const zarn_trans& t, std::span<const uint32_t> order) {
  const size_t n = order.size();
  PathNumbers numbers{Vector<double>(n, 0.0), Vector<double>(n, 0.0)};
  Vector<uint8_t> reachesFinal(n, 0);
  // Going backwards, each target's number is settled before its sources add it up. Where 0 leads
  // to 1 and 2, and both lead to the final state 3, states 3, 2 and 1 get 1 and state 0 gets 2.
  for (size_t i = n; i-- > 0;) {
    const uint32_t s = order[i];
    double sum = 0;
    bool reaches = zarn_is_final(t, s);
    for (ArcIter it = zarn_arcs_out(t, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      if (isSelfLoop(t, arc)) continue;
      const uint32_t target = zarn_arc_next_state(t, arc);
      sum += numbers.forward[target];
      reaches = reaches || reachesFinal[target];
    }
    reachesFinal[s] = reaches;
    // The 1 stands in only when the sum is 0. A final state with one arc to another final state
    // without arcs gets 1, not 2, because stopping early is no path of its own.
    if (reaches) numbers.forward[s] = sum > 0 ? sum : 1.0;
  }
  Vector<uint8_t> reached(n, 0);
  // The mirror pass goes forwards, so the sources are settled first. In the same four-state
  // example state 3 gets 2. A start state entered from another reached state takes the sum of its
  // sources, with nothing added for starting there.
  for (const uint32_t s : order) {
    double sum = 0;
    bool reach = zarn_is_start(t, s);
    for (ArcIter it = zarn_arcs_in(t, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      if (isSelfLoop(t, arc)) continue;
      const uint32_t source = zarn_arc_prev_state(t, arc);
      sum += numbers.backward[source];
      reach = reach || reached[source];
    }
    reached[s] = reach;
    if (reach) numbers.backward[s] = sum > 0 ? sum : 1.0;
  }
  return numbers;
}

// An arc from a state that reaches the end into one that does not lies on no complete path: it counts nothing.
void reportDeadArcs(const zarn_trans& t, const PathNumbers& numbers, bool skipTags) {
  for (uint32_t s = 0; s < numbers.forward.size(); ++s) {
    // A state that reaches the end has at least 1, so 0 marks the dead part. Skipping those states
    // reports just the arcs that enter it, not the arcs inside it.
    if (numbers.forward[s] == 0) continue;
    for (ArcIter it = zarn_arcs_out(t, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      const uint32_t target = zarn_arc_next_state(t, arc);
      const char* text = zarn_arc_olabel_text(t, arc);
      if (target == s || numbers.forward[target] > 0 || (skipTags && is_tag_label(text))) continue;
      consolePrint(Console::Err,
                   "Error! pw not found, prev_state=%" PRIu32 " next_state=%" PRIu32 " pw=%" PRIu64
                   " wgt=%.6f cannot update pathCounts[%s]\n",
                   s, target, UINT64_MAX, arcProbability(t, arc), text);
      flushOut();
    }
  }
}

// Calls visit(state) for each state that a breadth-first walk from the states meets, in that order.
template <typename Visit>
void walkBreadthFirst(const zarn_trans& t, std::span<const uint32_t> states, bool forward, Visit&& visit) {
  const auto n = static_cast<uint32_t>(zarn_num_states(t));
  Vector<uint8_t> seen(n, 0);
  Vector<uint32_t> queue;
  queue.reserve(std::max<uint64_t>(states.size(), kFirstQueueRoom));
  for (const uint32_t s : states) {
    // States are marked when queued, not when visited, so one listed twice or entered by several
    // arcs is still visited once.
    if (s < n && !seen[s]) {
      seen[s] = 1;
      queue.push_back(s);
    }
  }
  for (size_t next = 0; next < queue.size(); ++next) {
    const uint32_t s = queue[next];
    visit(s);
    for (ArcIter it = forward ? zarn_arcs_out(t, s) : zarn_arcs_in(t, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      const uint32_t other = forward ? zarn_arc_next_state(t, arc) : zarn_arc_prev_state(t, arc);
      if (other < n && !seen[other]) {
        seen[other] = 1;
        queue.push_back(other);
      }
    }
  }
}

// One arc of an n-gram run: its word, its target and its probability.
struct RunArc {
  uint64_t word;
  uint32_t target;
  double probability;
};

// Holds references to the transducer, the word hash and the path numbers, so these must outlive
// it. The table is passed on each call, which lets one collector serve every order.
class NgramCollector {
 public:
  NgramCollector(const zarn_trans& t, const u64hash& words, const PathNumbers& numbers, bool skipTags)
      : t_(t), words_(words), numbers_(numbers), skipTags_(skipTags) {}

  // Adds the n-grams of order n that begin at state s.
  void addState(ngramTable& table, uint32_t s, uint16_t n) {
    uint64_t ids[3];
    const double before = numbers_.backward[s];
    // Each nesting level writes its own slot of ids, so the first n are set when a run is added. A
    // false from an inner level passes through the outer ones and ends this state's runs of this
    // order; n-grams added before that stay in the table.
    forArcs(s, [&](const RunArc& a) {
      ids[0] = a.word;
      if (n == 1) {
        add(table, ids, before * numbers_.forward[a.target] * a.probability);
        return true;
      }
      return forArcs(a.target, [&](const RunArc& b) {
        ids[1] = b.word;
        if (n == 2) {
          // The first arc's weight plays no part. With 2 paths to s, 3 paths on from b's target
          // and weights 10 and then 20, the pair gains 2 x 3 x 0.01 = 0.06.
          add(table, ids, before * numbers_.forward[b.target] * b.probability);
          return true;
        }
        return forArcs(b.target, [&](const RunArc& c) {
          ids[2] = c.word;
          add(table, ids, before * numbers_.forward[c.target] * c.probability);
          return true;
        });
      });
    });
  }

 private:
  // fn(arc) for each arc of the state that joins n-grams, until fn or a word look-up fails.
  template <typename Fn>
  bool forArcs(uint32_t s, Fn&& fn) {
    for (ArcIter it = zarn_arcs_out(t_, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      if (isSelfLoop(t_, arc)) continue;
      const char* text = zarn_arc_olabel_text(t_, arc);
      // A skipped tag arc breaks the run instead of being bridged: the arcs a, tag, b in a row
      // yield no pair "a b".
      if (skipTags_ && is_tag_label(text)) continue;
      const uint64_t word = words_.find(text);
      if (word == u64hash::kMissing) {
        consolePrint(Console::Err, "Error! Unknown word, not found in hash: %s\n", text);
        return false;
      }
      if (!fn(RunArc{word, zarn_arc_next_state(t_, arc), arcProbability(t_, arc)})) return false;
    }
    return true;
  }

  static void add(ngramTable& table, const uint64_t* ids, double count) {
    // A run into a dead state adds 0, yet its n-gram still gets an entry.
    table.c[find_or_add_ngram(table, ids)] += count;
  }

  const zarn_trans& t_;
  const u64hash& words_;
  const PathNumbers& numbers_;
  bool skipTags_;
};

// The working copy: minimised or not, always a dynamic transducer without "ε" inputs. Null, with the reason printed,
// for a grammar that has no deterministic form.
RcPtr<dynatrans> workingCopy(zarn_trans& fst, bool minimize) {
  RcPtr<dynatrans> copy;
  if (minimize) {
    const TransPtr minimal = zarn_minimize(fst);
    // The copy comes before the status check because minimising works on demand: copying goes
    // through the whole result, and only then does the status tell whether it stopped.
    copy = zarn_copy_shared_symbols(*minimal);
    if (const ZarnStatus stopped = zarn_determinize_status(*minimal); !stopped.ok()) {
      consolePrint(Console::Err, "Error! The grammar cannot be minimized: %.*s\n",
                   static_cast<int>(stopped.message().size()), stopped.message().data());
      return nullptr;
    }
  } else {
    copy = zarn_copy_shared_symbols(fst);
  }
  if (const ZarnCode code = zarn_remove_epsilon_inputs(*copy); code != kZarnOk) {
    consolePrint(Console::Err, "Error! The grammar's empty inputs cannot be removed: %s\n", zarn_error_kind_text(code));
    return nullptr;
  }
  return copy;
}

}  // namespace

void collect_arc_words(const zarn_trans& fst, u64hash& words, wordTable& table, std::span<const uint32_t> states,
                       bool forward, WalkLabels labels, WalkLoops loops) {
  walkBreadthFirst(fst, states, forward, [&](uint32_t s) {
    for (ArcIter it = forward ? zarn_arcs_out(fst, s) : zarn_arcs_in(fst, s); !it.done(); it.next()) {
      const uint32_t arc = it.value();
      if (loops == WalkLoops::Skip && isSelfLoop(fst, arc)) continue;
      const char* text = labels == WalkLabels::Input ? zarn_arc_ilabel_text(fst, arc) : zarn_arc_olabel_text(fst, arc);
      if (words.find(text) != u64hash::kMissing) continue;
      // The id is the table's length before the append, which is the position the word then takes.
      // Swapping the two lines would shift the hash ids against the table.
      words.insert(text, table.W);
      wordTable_append(table, text);
    }
  });
}

StatusOr<Owned<ngramCounts>> countGrammarNgrams(zarn_trans* fst, uint16_t order, uint8_t minimize, double fixValue,
                                                uint8_t fixCounts, uint8_t skipTags) {
  if (order < 1 || order > 3) {
    consolePrint(Console::Err, "Error! ngram %d not supported\n", order);
    return lmNothingMade();
  }
  if (!fst) {
    consolePrint(Console::Err, "Error! NULL fst in zarn_g_to_ngram_counts\n");
    return lmNothingMade();
  }
  const RcPtr<dynatrans> grammar = workingCopy(*fst, minimize != 0);
  if (!grammar) return lmFailure(kLmGrammarConversion);
  const auto states = topologicalOrder(*grammar);
  if (!states) {
    consolePrint(Console::Err,
                 "Error! The grammar has a cycle other than a self-loop, so its n-grams cannot be counted\n");
    return lmFailure(kLmGrammarConversion);
  }

  Owned<ngramCounts> counts = new_ngramCounts(order, kFirstWords);
  u64hash words(kFirstWords);
  const std::span<const uint32_t> starts = zarn_start_states(*grammar);
  // Self-loops are left out here just as the collector leaves them out, so each word it looks up
  // has been collected.
  collect_arc_words(*grammar, words, *counts->t, starts, true, WalkLabels::Output);
  find_boundaries(counts->t.get(), kSentenceStart.data(), kSentenceEnd.data());

  const PathNumbers numbers = countPathNumbers(*grammar, *states);
  reportDeadArcs(*grammar, numbers, skipTags != 0);
  NgramCollector collector(*grammar, words, numbers, skipTags != 0);
  for (uint16_t k = 0; k < order; ++k) counts->g[k] = new_ngramTable(static_cast<uint16_t>(k + 1));
  // Starting from the start states keeps unreachable states out of the counts. One visit fills all
  // orders, g[k] holding the n-grams of order k + 1.
  walkBreadthFirst(*grammar, starts, true, [&](uint32_t s) {
    for (uint16_t k = 0; k < order; ++k) collector.addState(*counts->g[k], s, static_cast<uint16_t>(k + 1));
  });
  // A negative index means that the end word does not occur. The loop begins at 1, so the end word
  // keeps its count of order 1.
  if (counts->t->en >= 0) {
    for (uint16_t k = 1; k < order; ++k) remove_ngrams_with_word(*counts->g[k], static_cast<uint64_t>(counts->t->en));
  }
  // Fixing comes last, so it works on the n-grams left after the removal.
  if (fixCounts) fix_ngram_counts(counts.get(), fixValue);
  return counts;
}

Owned<ngramCounts> zarn_g_to_ngram_counts(zarn_trans* fst, uint16_t order, uint8_t minimize, double fixValue,
                                          uint8_t /*weights*/, uint8_t fixCounts, uint8_t skipTags,
                                          zarn_lm_error* err) {
  StatusOr<Owned<ngramCounts>> counts = countGrammarNgrams(fst, order, minimize, fixValue, fixCounts, skipTags);
  // The status is recorded before the next line moves the value out of the result.
  lmErrorKeep(err, counts.status());
  return std::move(counts).valueOr(nullptr);
}

void print_arrayf(const double* array, uint64_t length, const char* name) {
  if (!array) {
    consolePrint(Console::Err, "Empty array in print_arrayf\n");
  } else {
    for (uint64_t i = 0; i < length; ++i) {
      consolePrint(Console::Err, "%s[%" PRIu64 "]=%.6f\n", name ? name : "array", i, array[i]);
    }
  }
  flushOut();
}

}  // namespace vrn
