// Making tokens and carrying them through the graph.
//
// Invariant: between frames the active list holds only tokens on emitting arcs. A pass moves every active token one
// step: onto its own arc again (the model's self-loop) or along the arcs that leave its state, following chains of
// reserved labels depth first through a stack within the same pass, until each path stands on an emitting arc again.
// A pass that runs out of capacity leaves the active list as it was and answers 1; the caller sheds and retries.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "core/base/console.h"
#include "search/lvcsr/search.h"
#include "search/lvcsr/settle.h"
#include "search/lvcsr/steps.h"
#include "zarn/compose/fcomptrans.h"

namespace vrn {
namespace {

// The room of an active list that seeding makes, which grows as it fills.
constexpr uint64_t kSeedListCapacity = 128;

}  // namespace

bool lvcsrIsEmitting(const zarn_search& search, uint32_t input) { return input >= search.reserved_labels; }

void lvcsrDropRunMiddles(zarn_search& search, zarn_token& token) {
  // Lattice recombination holds every frame's tokens, so nothing behind them could go.
  if (search.nbest > 1) return;
  // Whether `newer` is `older` one or more frames later, in the same visit of the arc.
  const auto continues = [](const zarn_token& newer, const zarn_token& older) {
    return newer.arc == older.arc && newer.duration > 1 && newer.duration > older.duration;
  };
  // The revisit test reads the ancestors of any token that may still gain a child, so a token goes only when the
  // tokens just newer than it, save the first behind `token`, are held by nothing but their child.
  int alone = 0;  // Tokens in a row, behind the first and up to `newer`, that only their child holds.
  zarn_token* newer = token.parent;
  while (newer && newer->parent && continues(*newer, *newer->parent)) {
    zarn_token* const older = newer->parent;
    if (alone >= kRevisitReach - 1 && older->references == 1 && older->parent && continues(*older, *older->parent)) {
      newer->parent = older->parent;
      ++newer->parent->references;
      zarn_token_release(search, older);
      continue;
    }
    newer = older;
    alone = newer->references == 1 ? alone + 1 : 0;
  }
}

float lvcsrReservedPenalty(const zarn_search& search, uint32_t input) {
  return input > 1 ? search.cross_word_penalty : 0;
}

bool lvcsrEntersOwnChain(const zarn_trans& graph, const zarn_token* from, uint32_t target) {
  for (const zarn_token* token = from; token; token = token->parent) {
    if (zarn_arc_next_state(graph, token->arc) == target) return true;
    if (token->model != kNoModel) break;  // The chain of this frame began on this emitting arc.
  }
  return false;
}

void lvcsrGiveUpPass(zarn_search& search, int64_t key, SearchFailure kind) {
  zarn_search_count_failure(search, key, kind);
  if (search.nbest > 1 && !search.failed) {
    consoleWrite(Console::Err, "lattice generation does not support small footprint decoding");
    search.failed = true;
  }
  zarn_token_list_drain(search, *search.queue);
  zarn_token_list_clear(search, *search.next);
}

ZarnOr<zarn_token*> makeToken(zarn_trans& graph, zarn_token* parent, uint32_t arc, float graph_score, float penalty,
                              float extra, uint16_t duration, zarn_search& search) {
  return lvcsrMakeToken(graph, parent, arc, graph_score, penalty, extra, duration, search);
}

ZarnCode zarn_token_new(zarn_trans& graph, zarn_token* parent, uint32_t arc, float graph_score, float penalty,
                        float extra, uint16_t duration, zarn_search& search, zarn_token*& out) {
  return splitZarnResult(makeToken(graph, parent, arc, graph_score, penalty, extra, duration, search), out);
}

ZarnStatus seedSearch(zarn_search& search, zarn_trans& graph) {
  if (!search.active) search.active = zarn_token_list_new(kSeedListCapacity);
  for (const uint32_t start : zarn_start_states(graph)) {
    const float finalCost = zarn_is_final(graph, start) ? zarn_final_weight(graph, start) : 0;
    for (const uint32_t arc : zarn_arcs_out(graph, start)) {
      const uint32_t input = zarn_arc_ilabel(graph, arc);
      if (!lvcsrHasModel(search, input)) continue;
      const float penalty = !lvcsrIsEmitting(search, input) ? lvcsrReservedPenalty(search, input) : 0;
      ZarnOr<zarn_token*> made =
          lvcsrMakeToken(graph, nullptr, arc, -zarn_arc_weight(graph, arc) - finalCost, penalty, 0, 1, search);
      if (!made.ok()) return made.takeStatus();
      zarn_token* const token = *made;
      if (!token) continue;
      ++token->references;
      zarn_token_list_add(search, *search.active, token);
      zarn_token_release(search, token);
    }
  }
  return {};
}

ZarnCode zarn_search_seed(zarn_search& search, zarn_trans& graph) { return zarnCode(seedSearch(search, graph)); }

void lvcsrReleaseAll(zarn_search& search) {
  for (zarn_token_list* list : {search.active.get(), search.next.get(), search.backup.get(), search.queue.get()}) {
    if (list) zarn_token_list_clear(search, *list);
  }
  if (search.lattice) {
    for (auto& frame : search.lattice->frames) zarn_token_list_free(search, frame);
    search.lattice->frames.clear();
  }
}

ZarnStatus setSearchGraph(zarn_search& search, zarn_trans& graph) {
  if (search.graph.get() != &graph) search.graph = TransPtr(&graph);
  search.reserved_labels = graph.inputSymbols() ? graph.inputSymbols()->numericBase() : 0;
  search.fresh = 1;
  // Nothing of the last utterance may hold a token when the pool is reset.
  lvcsrReleaseAll(search);
  search.lattice.reset();
  if (search.nbest > 1) search.lattice = makeOwned<zarn_lattice>();
  search.framesBefore = static_cast<uint32_t>(search.nframes);
  search.framesPushed = 0;
  search.nframes = 0;
  search.skipCounter = 0;
  std::ranges::fill(search.stackingSums, 0.0F);
  search.failed = false;
  // A lazy composition forgets what it expanded; other kinds refuse, which changes nothing.
  if (search.reset_composition) static_cast<void>(resetComposition(graph));

  search.leftover_tokens = search.tokenPool->used();
  if (search.leftover_tokens == 0) search.tokenPool->reset();

  // A pool that runs out while seeding leaves the tokens made so far, and the expansion sheds until it gets through.
  static_cast<void>(seedSearch(search, graph));
  while (zarn_search_expand_entry(search) == 1) zarn_search_shed_tokens(search);
  if (search.backoff_cache) search.backoff_cache = makeOwned<i32hash>(kBackoffCacheSize);
  return {};
}

ZarnCode zarn_search_set_graph(zarn_search& search, zarn_trans& graph) {
  return zarnCode(setSearchGraph(search, graph));
}

void zarn_search_count_failure(zarn_search& search, int64_t key, SearchFailure kind) {
  ++search.failures[static_cast<size_t>(kind)];
  size_t slot = 0;
  const int64_t count = search.failureLog.find(key, slot);
  (void)search.failureLog.insert(key, count == i64hash::kNone ? 1 : count + 1, slot);
}

void zarn_search_count_failure(zarn_search& search, int64_t key) {
  zarn_search_count_failure(search, key, SearchFailure::ListFull);
}

// ---- The entry expansion ----

namespace {

// The entry expansion stops every path on the first emitting arc it reaches.
struct EntryRule {
  static constexpr SettleStop kStop = SettleStop::OnEmittingArc;
  bool takes(uint32_t /*arc*/) const { return true; }
  bool keeps(const zarn_token& /*token*/) const { return true; }
};

// The keys of its failure sites in the failure log.
constexpr SettleSites kEntrySites{1570, 1584, 1619, 1628, 1634, 1642};

}  // namespace

int zarn_search_expand_entry(zarn_search& search) {
  return SettlingPass(search, kEntrySites, EntryRule{}).run() ? 0 : 1;
}

// ---- The frame expansion ----

namespace {

// The keys of the frame expansion's failure sites in the failure log.
namespace site {
constexpr int64_t kPushActive = 1788;
constexpr int64_t kSelfLoopToken = 1812;
constexpr int64_t kSelfLoopToNext = 1826;
constexpr int64_t kReservedToken = 1860;
constexpr int64_t kQueuePush = 1870;
constexpr int64_t kEmittingToken = 1880;
constexpr int64_t kEmittingToNext = 1897;
}  // namespace site

class FrameExpansion {
 public:
  explicit FrameExpansion(zarn_search& search)
      : search_(search),
        graph_(*search.graph),
        queue_(*search.queue),
        scores_(search.stepScores.data()),
        threshold_(zarn_search_acoustic_threshold(search)) {}

  int run() {
    if (!zarn_token_list_push_all(queue_, *search_.active)) return fail(site::kPushActive, SearchFailure::QueueFull);
    while (queue_.count > 0) {
      zarn_token* const p = queue_.entries[--queue_.count];
      const bool carried = (p->model == kNoModel || stay(p)) && leave(p);
      zarn_token_release(search_, p);
      if (!carried) return 1;
    }
    zarn_token_list_clear(search_, *search_.active);
    std::swap(search_.active, search_.next);
    return 0;
  }

 private:
  // The model's self-loop: the token spends another frame on its arc.
  bool stay(zarn_token* p) {
    if (threshold_ >= scores_[p->model]) {
      ++search_.acousticPruned;
      return true;
    }
    if (refusedUnmade(p->score + scores_[p->model], p->model,
                      static_cast<uint16_t>(p->duration + search_.frame_skip + 1), 0)) {
      return true;
    }
    auto* token = static_cast<zarn_token*>(search_.tokenPool->alloc());
    if (!token) return fail(site::kSelfLoopToken, SearchFailure::PoolEmpty) == 0;
    ++search_.tokens_created;
    *token = *p;
    token->latticeNode = 0;
    token->references = 0;
    token->duration = static_cast<uint16_t>(p->duration + search_.frame_skip + 1);
    if (search_.links_per_token) zarn_search_copy_links(search_, token->links(), p->links());
    token->parent = p;
    ++p->references;
    lvcsrDropRunMiddles(search_, *token);
    token->score += scores_[token->model];
    zarn_search_duration_penalty(search_, *token);
    return keepIfWithinBeam(token, site::kSelfLoopToNext);
  }

  // The arcs that leave the token's state.
  bool leave(zarn_token* p) {
    const uint32_t state = zarn_arc_next_state(graph_, p->arc);
    for (const uint32_t arc : zarn_arcs_out(graph_, state)) {
      const uint32_t input = zarn_arc_ilabel(graph_, arc);
      if (!lvcsrHasModel(search_, input)) continue;
      const float x = -zarn_arc_weight(graph_, arc);
      if (!lvcsrIsEmitting(search_, input)) {
        if (!followReserved(p, arc, input, x)) return false;
      } else if (threshold_ >= scores_[input - search_.reserved_labels]) {
        ++search_.acousticPruned;
      } else if (!enterModel(p, arc, x, input)) {
        return false;
      }
    }
    return true;
  }

  bool followReserved(zarn_token* p, uint32_t arc, uint32_t input, float x) {
    if (lvcsrEntersOwnChain(graph_, p, zarn_arc_next_state(graph_, arc))) return true;
    const ZarnOr<zarn_token*> made =
        lvcsrMakeToken(graph_, p, arc, x, lvcsrReservedPenalty(search_, input), 0, 1, search_);
    if (!made.ok()) return fail(site::kReservedToken, SearchFailure::PoolEmpty) == 0;
    zarn_token* const token = *made;
    if (token && !zarn_token_list_push(queue_, token)) {
      discard(token);
      return fail(site::kQueuePush, SearchFailure::QueueFull) == 0;
    }
    return true;
  }

  bool enterModel(zarn_token* p, uint32_t arc, float x, uint32_t input) {
    // Without a language model the new token's score is known before it is made, as makeToken would sum it.
    if (!search_.lm) {
      float score = x * search_.lmw + 0.0F + search_.sip;
      score += p->score;
      const auto model = static_cast<uint16_t>(input - search_.reserved_labels);
      float mind = 0;
      if (p->model != kNoModel && p->arc != arc && p->duration < search_.minDurations[p->model]) {
        mind = search_.mind_penalty;
      }
      if (refusedUnmade(score + scores_[model], model, 1, mind)) return true;
    }
    const ZarnOr<zarn_token*> made = lvcsrMakeToken(graph_, p, arc, x, search_.sip, 0, 1, search_);
    if (!made.ok()) return fail(site::kEmittingToken, SearchFailure::PoolEmpty) == 0;
    zarn_token* const token = *made;
    if (!token) return true;
    token->score += scores_[token->model];
    zarn_search_duration_penalty(search_, *token);
    return keepIfWithinBeam(token, site::kEmittingToNext);
  }

  // A token that the early beam would refuse at once need not be made, as long as the pool could have given it: the
  // pool is then left as making and dropping it would leave it. It still counts as made. `scored` holds the step score.
  bool refusedUnmade(float scored, uint16_t model, uint16_t duration, float mind) {
    if (!search_.tokenPool->canAlloc()) return false;
    if (search_.maxDurations[model] < duration) scored += search_.maxd_penalty;
    if (mind != 0) scored += mind;
    if (search_.rel_beam_width > best_ - scored) return false;
    ++search_.tokens_created;
    return true;
  }

  // The early relative beam, against the best score met so far in this frame: the order of expansion matters.
  bool keepIfWithinBeam(zarn_token* token, int64_t fullSite) {
    const float diff = best_ - token->score;
    if (search_.rel_beam_width > diff) {
      if (zarn_token_list_add(search_, *search_.next, token) < 0) {
        discard(token);
        return fail(fullSite, SearchFailure::ListFull) == 0;
      }
      if (diff < 0) best_ = token->score;
      return true;
    }
    discard(token);
    return true;
  }

  void discard(zarn_token* token) { lvcsrDiscardToken(search_, token); }

  int fail(int64_t key, SearchFailure kind) {
    lvcsrGiveUpPass(search_, key, kind);
    return 1;
  }

  zarn_search& search_;
  zarn_trans& graph_;
  zarn_token_list& queue_;
  const float* const scores_;
  const float threshold_;
  float best_ = -FLT_MAX;
};

}  // namespace

int zarn_search_expand(zarn_search& search) { return FrameExpansion(search).run(); }

float zarn_search_acoustic_threshold(zarn_search& search) {
  const uint32_t m = search.models;
  if (m == 0) return -FLT_MAX;
  const auto scores = std::span(search.stepScores).first(m);
  const auto [low, high] = std::ranges::minmax_element(scores);
  float t = *low - 1;
  if (search.ac_prune_top_k != 0) {
    std::ranges::copy(scores, search.sortScratch.begin());
    const auto kth = search.sortScratch.begin() + static_cast<ptrdiff_t>(search.ac_prune_top_k);
    std::nth_element(search.sortScratch.begin(), kth, search.sortScratch.begin() + m, std::greater<>());
    t = *kth;
  }
  if (search.ac_abs_floor != 0 && search.ac_abs_floor > t) t = search.ac_abs_floor;
  if (search.ac_rel_threshold != 0 && *high - search.ac_rel_threshold > t) t = *high - search.ac_rel_threshold;
  if (search.ac_stddev_factor != 0) {
    float sum = 0;
    for (const float x : scores) sum += x;
    const float mean = sum / static_cast<float>(m);
    float squares = 0;
    for (const float x : scores) squares += (x - mean) * (x - mean);
    const float deviation = std::sqrt(squares / static_cast<float>(m));
    t = std::max(t, mean - search.ac_stddev_factor * deviation);
  }
  return t;
}

void zarn_search_duration_penalty(const zarn_search& search, zarn_token& t) {
  if (search.maxDurations[t.model] < t.duration) t.score += search.maxd_penalty;
  const zarn_token* const parent = t.parent;
  if (parent && parent->model != kNoModel && parent->arc != t.arc &&
      parent->duration < search.minDurations[parent->model]) {
    t.score += search.mind_penalty;
  }
}

void zarn_search_shed_tokens(zarn_search& search) {
  zarn_token_list& list = *search.active;
  if (list.count == 0) return;
  // A shed that kept every token would make the retry fail again for ever.
  const double fraction = std::clamp(static_cast<double>(search.mrf), 0.0, 1.0);
  const auto keep = std::min(static_cast<uint64_t>(static_cast<double>(list.count) * fraction), list.count - 1);
  for (uint64_t i = keep; i < list.count; ++i) zarn_token_release(search, list.entries[i]);
  list.count = keep;
}

}  // namespace vrn
