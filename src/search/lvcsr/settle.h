// Settling: a pass without acoustic scores that moves every active token along chains of reserved arcs, depth first
// through the queue, until each path stands where its rule says paths stop. The entry expansion stops on emitting
// arcs, the end of an utterance in final states.
//
// A pass that runs out of room drops what it made, counts the failure at its site and leaves the active list as it
// was; the caller decides whether to shed and retry.
#pragma once

#include <utility>

#include "search/lvcsr/search.h"
#include "search/lvcsr/steps.h"

namespace vrn {

// The keys under which a settling pass counts its failures in the failure log, one for each place it can fail.
struct SettleSites {
  int64_t pushActive;
  int64_t stoppedToNext;
  int64_t reservedToken;
  int64_t queuePush;
  int64_t emittingToken;
  int64_t emittingToNext;
};

// Where the paths of a settling pass stop.
enum class SettleStop : uint8_t { OnEmittingArc, InFinalState };

// `Rule` says where paths stop (`kStop`), which arcs they may follow (`takes(arc)`) and which new tokens on emitting
// arcs are kept (`keeps(token)`).
template <typename Rule>
class SettlingPass {
 public:
  SettlingPass(zarn_search& search, const SettleSites& sites, Rule rule)
      : search_(search), graph_(*search.graph), queue_(*search.queue), sites_(sites), rule_(std::move(rule)) {}

  // False when the pass ran out of room.
  bool run() {
    // A queue too small for the active list still lets the pass move the tokens it took.
    if (!zarn_token_list_push_all(queue_, *search_.active)) count(sites_.pushActive, SearchFailure::QueueFull);
    while (queue_.count > 0) {
      if (!settle(queue_.entries[--queue_.count])) return false;
    }
    zarn_token_list_clear(search_, *search_.active);
    std::swap(search_.active, search_.next);
    return true;
  }

  // How many tokens went to the next list as they stood, where the rule stops them: those that the pass made on
  // emitting arcs are not among them.
  uint64_t stopped() const { return stopped_; }

 private:
  // Moves one token taken from the queue on, and lets go of it.
  bool settle(zarn_token* p) {
    if constexpr (Rule::kStop == SettleStop::OnEmittingArc) {
      if (p->model != kNoModel) return stop(p);
    }
    const uint32_t state = zarn_arc_next_state(graph_, p->arc);
    if constexpr (Rule::kStop == SettleStop::InFinalState) {
      if (zarn_is_final(graph_, state)) return stop(p);
    }
    for (const uint32_t arc : zarn_arcs_out(graph_, state)) {
      if (!follow(p, arc)) return false;
    }
    zarn_token_release(search_, p);
    return true;
  }

  bool stop(zarn_token* p) {
    const bool listed = zarn_token_list_add(search_, *search_.next, p) >= 0;
    zarn_token_release(search_, p);
    if (!listed) return fail(sites_.stoppedToNext, SearchFailure::ListFull);
    ++stopped_;
    return true;
  }

  bool follow(zarn_token* p, uint32_t arc) {
    if (!rule_.takes(arc)) return true;
    const uint32_t input = zarn_arc_ilabel(graph_, arc);
    if (!lvcsrHasModel(search_, input)) return true;
    const float x = -zarn_arc_weight(graph_, arc);
    return lvcsrIsEmitting(search_, input) ? enterModel(p, arc, x) : followReserved(p, arc, input, x);
  }

  // A reserved arc goes on the queue, to be followed further in this pass.
  bool followReserved(zarn_token* p, uint32_t arc, uint32_t input, float x) {
    if (lvcsrEntersOwnChain(graph_, p, zarn_arc_next_state(graph_, arc))) return true;
    const ZarnOr<zarn_token*> made =
        lvcsrMakeToken(graph_, p, arc, x, lvcsrReservedPenalty(search_, input), 0, 1, search_);
    if (!made.ok()) return giveUp(p, nullptr, sites_.reservedToken, SearchFailure::PoolEmpty);
    zarn_token* const token = *made;
    if (token && !zarn_token_list_push(queue_, token)) {
      return giveUp(p, token, sites_.queuePush, SearchFailure::QueueFull);
    }
    return true;
  }

  // An emitting arc ends the path's pass: its token goes to the next list.
  bool enterModel(zarn_token* p, uint32_t arc, float x) {
    const ZarnOr<zarn_token*> made = lvcsrMakeToken(graph_, p, arc, x, search_.sip, 0, 1, search_);
    if (!made.ok()) return giveUp(p, nullptr, sites_.emittingToken, SearchFailure::PoolEmpty);
    zarn_token* const token = *made;
    if (!token) return true;
    if (!rule_.keeps(*token)) {
      discard(token);
      return true;
    }
    if (zarn_token_list_add(search_, *search_.next, token) < 0) {
      return giveUp(p, token, sites_.emittingToNext, SearchFailure::ListFull);
    }
    return true;
  }

  // Ends the pass at a failure, once the token being moved and the one just made for it are let go.
  bool giveUp(zarn_token* p, zarn_token* made, int64_t key, SearchFailure kind) {
    zarn_token_release(search_, p);
    if (made) discard(made);
    return fail(key, kind);
  }

  bool fail(int64_t key, SearchFailure kind) {
    lvcsrGiveUpPass(search_, key, kind);
    return false;
  }

  void count(int64_t key, SearchFailure kind) { zarn_search_count_failure(search_, key, kind); }
  void discard(zarn_token* token) { lvcsrDiscardToken(search_, token); }

  zarn_search& search_;
  zarn_trans& graph_;
  zarn_token_list& queue_;
  const SettleSites& sites_;
  Rule rule_;
  uint64_t stopped_ = 0;
};

}  // namespace vrn
