/*
 * Counts the n-grams of one order along the arcs of a transducer, each weighted by values that the
 * caller gives per word or per state. PathCounter works in two steps: it explores every reachable
 * state once and records what a visit adds and where it leads, then scales each record by the
 * number of path prefixes that reach the state. Shared states are thus explored once, however many
 * paths cross them. Self-loops are left out throughout, and any other cycle is an error for the
 * path counts. The remaining functions count arcs or word runs around a single state, and
 * set_boundary_values prepares the per-word values for the sentence boundaries.
 */
#include "lm/grammars/path_counts.h"

#include <charconv>
#include <optional>

#include "core/base/console.h"
#include "lm/words/word_table.h"

namespace vrn {
namespace {

// The far end of an arc seen from `state`, in the walk's direction.
uint32_t farEnd(const zarn_trans& t, uint32_t arc, bool forward) {
  return forward ? zarn_arc_next_state(t, arc) : zarn_arc_prev_state(t, arc);
}

ArcIter arcsOf(const zarn_trans& t, uint32_t state, bool forward) {
  return forward ? zarn_arcs_out(t, state) : zarn_arcs_in(t, state);
}

bool isLoop(const zarn_trans& t, uint32_t arc) { return zarn_arc_prev_state(t, arc) == zarn_arc_next_state(t, arc); }

// A run of up to three arcs: the states it passes (s, v, x, y) and the words of its arcs.
struct Run {
  // A run of n arcs passes n + 1 states, hence one more state than words; `states[n]` is where the
  // run ends.
  uint32_t states[4];
  uint64_t words[3];
};

// The per-word values.
struct WordValues {
  std::span<const double> p;
  std::span<const double> q;

  // An id without a value counts as 0, so its n-gram still enters the table but with nothing
  // added.
  static double at(std::span<const double> values, uint64_t id) { return id < values.size() ? values[id] : 0.0; }
  double operator()(uint16_t n, const Run& r, bool lastFinal) const {
    const uint64_t* w = r.words;
    if (n == 1) return at(q, w[0]) * at(p, w[0]);
    // For words 4 and 7 with p[7] = 0.5, q[4] = 0.2 and q[7] = 0.4, a run that ends in a final
    // state gives 0.5 x 0.2 = 0.1, any other 0.4 x 0.5 = 0.2.
    if (n == 2) return lastFinal ? at(p, w[1]) * at(q, w[0]) : at(q, w[1]) * at(p, w[1]);
    return lastFinal ? at(p, w[2]) * at(q, w[1]) : at(p, w[2]) * at(q, w[0]);
  }
};

// The per-state values, keyed by the decimal text of the state.
struct StateValues {
  const uhash& a;
  const uhash& b;

  static double at(const uhash& table, uint32_t state) {
    // Ten digits are enough for the largest 32-bit state, 4294967295; the text is passed with its
    // length and needs no terminator.
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, state).ptr;
    const uint64_t value = table.find({digits, static_cast<size_t>(end - digits)});
    // A state without an entry gives 1 and so leaves the product unchanged, unlike a word without
    // a value, which makes it 0.
    return value == uhash::kMissing ? 1.0 : static_cast<double>(value);
  }
  double operator()(uint16_t n, const Run& r, bool lastFinal) const {
    const uint32_t* s = r.states;
    if (n == 1) return at(a, s[0]) * at(b, s[0]);
    // For a run from state 3 to state 5, this is a[5] x b[3] when 5 is final and a[5] x b[5] when
    // it is not.
    if (n == 2) return lastFinal ? at(a, s[1]) * at(b, s[0]) : at(a, s[1]) * at(b, s[1]);
    return lastFinal ? at(a, s[2]) * at(b, s[1]) : at(a, s[2]) * at(b, s[0]);
  }
};

// What one visit of a state does: the values it adds at table positions, and the states it goes on to, once for each
// arc that it completed. Every visit of the state does the same.
struct Visit {
  struct Added {
    // An index into the table's counts, not the n-gram itself, so no n-gram may be removed from
    // the table until `count` has used it.
    uint64_t position;
    double value;
  };
  Vector<Added> added;
  Vector<uint32_t> next;
};

template <typename Values>
class PathCounter {
 public:
  // The transducer, the word hash and the table are held by reference and must outlive the
  // counter.
  PathCounter(const zarn_trans& t, uint16_t order, const u64hash& words, bool skipTags, Values values,
              ngramTable& table)
      : t_(t), order_(order), words_(words), skipTags_(skipTags), values_(values), table_(table) {}

  // Walks depth first from each state, entering each state once, and then adds each visit's values once for every
  // path prefix that reaches it. False on a cycle.
  bool count(std::span<const uint32_t> starts) {
    const auto n = static_cast<uint32_t>(zarn_num_states(t_));
    visits_.resize(n);
    mark_.assign(n, kNew);
    Vector<double> prefixes(n, 0.0);
    for (const uint32_t s : starts) {
      if (s >= n) continue;
      // A state listed twice as a start counts as two prefixes, even though it is explored once.
      prefixes[s] += 1;
      if (mark_[s] == kNew && !explore(s)) return false;
    }
    // A state is finished after all the states it leads to, so in reverse order it comes after all
    // that lead to it, and its prefix count is complete when it is read. With arcs 0-1, 0-2, 1-3
    // and 2-3, state 3 has received 1 from each side and its values are added twice.
    for (size_t i = finished_.size(); i-- > 0;) {
      const uint32_t s = finished_[i];
      const double times = prefixes[s];
      if (times == 0) continue;
      for (const Visit::Added& added : visits_[s].added) table_.c[added.position] += times * added.value;
      for (const uint32_t next : visits_[s].next) prefixes[next] += times;
    }
    return true;
  }

 private:
  enum : uint8_t { kNew, kOpen, kDone };

  struct Frame {
    uint32_t state;
    Vector<uint32_t> arcs;  // The qualifying arcs, in the state's order.
    size_t next = 0;
    bool stopped = false;
  };

  Frame frameOf(uint32_t s) const {
    Frame frame{s, {}};
    for (ArcIter it = zarn_arcs_out(t_, s); !it.done(); it.next()) {
      if (qualifies(it.value())) frame.arcs.push_back(it.value());
    }
    return frame;
  }

  bool qualifies(uint32_t arc) const {
    // The label is looked at just when tags are to be skipped; otherwise a tag is looked up like
    // any word.
    return !isLoop(t_, arc) && !(skipTags_ && is_tag_label(zarn_arc_olabel_text(t_, arc)));
  }

  std::optional<uint64_t> wordOf(uint32_t arc) const {
    const char* text = zarn_arc_olabel_text(t_, arc);
    const uint64_t id = words_.find(text);
    if (id != u64hash::kMissing) return id;
    consolePrint(Console::Err, "Error! Unknown word, not found in hash: %s\n", text);
    if (order_ == 2) flushOut();
    return std::nullopt;
  }

  void add(Visit& visit, const Run& run, uint16_t n) {
    // The state after the last arc decides which pair of values the n-gram takes.
    const bool lastFinal = zarn_is_final(t_, run.states[n]);
    // The n-gram gets its entry while the walk is still exploring; its value is added in the
    // second step of `count`.
    const uint64_t position = find_or_add_ngram(table_, run.words);
    visit.added.push_back({position, values_(n, run, lastFinal)});
  }

  // The runs of the table's order that begin with the arc; false when a word is unknown.
  bool addRuns(Visit& visit, Run& run, uint16_t depth, uint32_t arc) {
    const auto word = wordOf(arc);
    if (!word) return false;
    // Depth counts arcs from 1, so the first arc fills `words[0]` and `states[1]`. The branches
    // share one run and overwrite its deeper entries, which works because `add` uses the run at
    // once.
    run.words[depth - 1] = *word;
    run.states[depth] = zarn_arc_next_state(t_, arc);
    if (depth == order_) {
      add(visit, run, depth);
      return true;
    }
    // The recursion goes no deeper than the order, at most 3. A run that finds no further arc
    // before that adds nothing.
    for (ArcIter it = zarn_arcs_out(t_, run.states[depth]); !it.done(); it.next()) {
      if (qualifies(it.value()) && !addRuns(visit, run, static_cast<uint16_t>(depth + 1), it.value())) return false;
    }
    return true;
  }

  bool explore(uint32_t root) {
    // An explicit stack, so that the length of the transducer's paths does not use up the call
    // stack.
    Vector<Frame> stack;
    stack.push_back(frameOf(root));
    mark_[root] = kOpen;
    while (!stack.empty()) {
      Frame& top = stack.back();
      // A state stopped by an unknown word is still finished in the normal way: what it recorded
      // before counts, and its remaining arcs are dropped.
      if (top.stopped || top.next == top.arcs.size()) {
        mark_[top.state] = kDone;
        finished_.push_back(top.state);
        stack.pop_back();
        continue;
      }
      const uint32_t arc = top.arcs[top.next++];
      // This reference stays valid throughout, because `count` gave `visits_` its full size before
      // the walk.
      Visit& visit = visits_[top.state];
      Run run{};
      run.states[0] = top.state;
      if (!addRuns(visit, run, 1, arc)) {
        top.stopped = true;
        continue;
      }
      const uint32_t next = zarn_arc_next_state(t_, arc);
      if (next >= mark_.size()) continue;
      // Recorded before the mark is looked at: an arc into a state already explored still carries
      // prefixes there.
      visit.next.push_back(next);
      // An open state is one that the current path came through, so the arc closes a cycle.
      // Self-loops never get here, as `qualifies` drops them.
      if (mark_[next] == kOpen) return false;
      if (mark_[next] == kNew) {
        mark_[next] = kOpen;
        // The push may move the frames, so `top` is dead from here until the loop fetches it
        // again.
        stack.push_back(frameOf(next));
      }
    }
    return true;
  }

  const zarn_trans& t_;
  uint16_t order_;
  const u64hash& words_;
  bool skipTags_;
  Values values_;
  ngramTable& table_;
  Vector<Visit> visits_;
  Vector<uint8_t> mark_;
  Vector<uint32_t> finished_;  // In the order the walk leaves them.
};

template <typename Values>
StatusOr<Owned<ngramTable>> pathCounts(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                       Values values, const u64hash& words, uint64_t endId, uint8_t skipTags) {
  if (order < 1 || order > 3) {
    consolePrint(Console::Err, "Error! %u nGramOrder not supported\n", unsigned{order});
    return lmNothingMade();
  }
  Owned<ngramTable> table = new_ngramTable(order);
  if (!fst) {
    // A missing transducer is reported but is no failure: the caller gets an empty table.
    consolePrint(Console::Err, "Error! NULL transducer in zarn_get_path_counts\n");
  } else {
    PathCounter<Values> counter(*fst, order, words, skipTags != 0, values, *table);
    // `count` adds to the table's counts only after every start has been explored, so a cycle is
    // found before any value is added.
    if (!counter.count(states)) {
      consolePrint(Console::Err,
                   "Error! The transducer has a cycle other than a self-loop, so its paths cannot be "
                   "counted\n");
      return lmFailure(kLmGrammarConversion);
    }
  }
  // Unigrams keep the end word; it is from order 2 on that n-grams holding it can be dropped.
  if (order >= 2) remove_ngrams_with_word(*table, endId);
  return table;
}

// Calls fn(arc, far end) for each arc of the state that is no self-loop and, with skip-tags, no tag; fn answers
// whether to go on. False when an arc's word is not in the hash; its word id is given to fn too.
template <typename Fn>
bool forWordArcs(const zarn_trans& t, uint32_t state, const u64hash& words, bool forward, bool skipTags, Fn&& fn) {
  for (ArcIter it = arcsOf(t, state, forward); !it.done(); it.next()) {
    const uint32_t arc = it.value();
    // Self-loops and skipped tags are passed over before the lookup, so their labels need not be
    // in the hash.
    if (isLoop(t, arc)) continue;
    const char* text = zarn_arc_olabel_text(t, arc);
    if (skipTags && is_tag_label(text)) continue;
    const uint64_t id = words.find(text);
    if (id == u64hash::kMissing) {
      consolePrint(Console::Err, "Error! Unseen word in hwords --> %s\n", text);
      return false;
    }
    // A refusal by fn also makes the result false, which is how countWordRun passes an unknown
    // word up through its levels.
    if (!fn(id, farEnd(t, arc, forward))) return false;
  }
  return true;
}

// The runs of the given words that begin at the state; nothing when a word on the way is not in the hash.
std::optional<uint64_t> countWordRun(const zarn_trans& t, uint32_t state, const u64hash& words,
                                     std::span<const uint64_t> run, bool forward, bool skipTags) {
  // All words have been matched, which makes one complete run.
  if (run.empty()) return 1;
  uint64_t total = 0;
  const bool known = forWordArcs(t, state, words, forward, skipTags, [&](uint64_t id, uint32_t end) {
    // This arc's word was looked up before the comparison, so an unknown word voids the result
    // even on an arc that would not have matched.
    if (id != run[0]) return true;
    const std::optional<uint64_t> below = countWordRun(t, end, words, run.subspan(1), forward, skipTags);
    // If two arcs carry the first word and lead to states with 1 and 3 matches for the rest, the
    // total is 4.
    total += below.value_or(0);
    return below.has_value();
  });
  if (!known) return std::nullopt;
  return total;
}

}  // namespace

StatusOr<Owned<ngramTable>> countPaths(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                       std::span<const double> p, std::span<const double> q, const u64hash& words,
                                       uint64_t endId, uint8_t skipTags) {
  return pathCounts(fst, order, states, WordValues{p, q}, words, endId, skipTags);
}

StatusOr<Owned<ngramTable>> countPathsByState(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                              const uhash& a, const uhash& b, const u64hash& words, uint64_t endId,
                                              uint8_t skipTags) {
  return pathCounts(fst, order, states, StateValues{a, b}, words, endId, skipTags);
}

Owned<ngramTable> zarn_get_path_counts(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                       std::span<const double> p, std::span<const double> q, const u64hash& words,
                                       uint64_t endId, uint8_t skipTags, zarn_lm_error* err) {
  StatusOr<Owned<ngramTable>> table = countPaths(fst, order, states, p, q, words, endId, skipTags);
  // The status is read before the table is moved out of the same object. After a failure the error
  // record has the code and the result is null.
  lmErrorKeep(err, table.status());
  return std::move(table).valueOr(nullptr);
}

Owned<ngramTable> zarn_get_path_counts_by_state(const zarn_trans* fst, uint16_t order, std::span<const uint32_t> states,
                                                const uhash& a, const uhash& b, const u64hash& words, uint64_t endId,
                                                uint8_t skipTags, zarn_lm_error* err) {
  StatusOr<Owned<ngramTable>> table = countPathsByState(fst, order, states, a, b, words, endId, skipTags);
  lmErrorKeep(err, table.status());
  return std::move(table).valueOr(nullptr);
}

uint64_t count_arcs_to_state(const zarn_trans& fst, uint32_t state, uint32_t target, bool forward) {
  uint64_t count = 0;
  for (ArcIter it = arcsOf(fst, state, forward); !it.done(); it.next()) {
    const uint32_t arc = it.value();
    // Parallel arcs to the target count one each. When the target is the state itself the answer
    // is 0, since those arcs are self-loops.
    if (!isLoop(fst, arc) && farEnd(fst, arc, forward) == target) ++count;
  }
  return count;
}

uint64_t count_arcs(const zarn_trans& fst, uint32_t state, bool forward) {
  uint64_t count = 0;
  for (ArcIter it = arcsOf(fst, state, forward); !it.done(); it.next()) {
    if (!isLoop(fst, it.value())) ++count;
  }
  return count;
}

uint64_t count_word_arcs(const zarn_trans& fst, uint32_t state, const u64hash& words, uint64_t a, bool forward,
                         bool skipTags) {
  const uint64_t run[] = {a};
  // An unknown word gives 0, the same as no match; the printed message is the one sign of the
  // difference.
  return countWordRun(fst, state, words, run, forward, skipTags).value_or(0);
}

uint64_t count_word_pairs(const zarn_trans& fst, uint32_t state, const u64hash& words, uint64_t a, uint64_t b,
                          bool forward, bool skipTags) {
  // Words are matched outwards from the state. Walking backward, `a` is therefore on the arc that
  // enters the state and `b` on the arc before it.
  const uint64_t run[] = {a, b};
  return countWordRun(fst, state, words, run, forward, skipTags).value_or(0);
}

uint64_t count_word_triples(const zarn_trans& fst, uint32_t state, const u64hash& words, uint64_t a, uint64_t b,
                            uint64_t c, bool forward, bool skipTags) {
  const uint64_t run[] = {a, b, c};
  return countWordRun(fst, state, words, run, forward, skipTags).value_or(0);
}

void set_boundary_values(std::span<double> p, std::span<double> q, u64hash* words, ngramCounts* counts) {
  wordTable* table = counts ? counts->t.get() : nullptr;
  if (words && table) {
    uint64_t ids[2];
    // The end comes first, so `ids[0]` is the end word and `ids[1]` the start word below.
    const std::string_view boundaries[2] = {kSentenceEnd, kSentenceStart};
    for (int i = 0; i < 2; ++i) {
      ids[i] = words->find(boundaries[i]);
      if (ids[i] != u64hash::kMissing) continue;
      // The table's size before the append is the index that the new word receives, so the hash
      // and the table agree on its id.
      ids[i] = table->W;
      words->insert(boundaries[i], ids[i]);
      wordTable_append(*table, String(boundaries[i]).c_str());
    }
    // Both boundaries are cleared before the sums, so old values there do not count and a second
    // call gives the same result. With p = {0.2, 0.3, 9, 9}, end 2 and start 3, the sum is 0.5 and
    // p becomes {0.2, 0.3, 0, 0.5}.
    for (const uint64_t id : ids) {
      if (id < p.size()) p[id] = 0;
      if (id < q.size()) q[id] = 0;
    }
    double sumP = 0;
    double sumQ = 0;
    for (const double value : p) sumP += value;
    for (const double value : q) sumQ += value;
    const uint64_t end = ids[0];
    const uint64_t start = ids[1];
    // The start word takes the sum of p and the end word that of q; their other values stay 0. An
    // id beyond the span is left out.
    if (start < p.size()) p[start] = sumP;
    if (end < q.size()) q[end] = sumQ;
  }
  find_boundaries(table, kSentenceStart.data(), kSentenceEnd.data());
}

}  // namespace vrn
