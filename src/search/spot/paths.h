// What the frame step, the reset and the results share in handling paths. Not for use outside the search.
#pragma once

#include <algorithm>

#include "core/base/arithmetic.h"
#include "search/spot/search_state.h"

namespace vrn {

// A state node names the state itself when that fits, so that a search can turn to ResultFlag::Asap at any frame.
inline bool stateNumbersFitLabels(const searchfC& model) { return model.stateCount <= TraceNode::kStartLabel; }

inline uint16_t stateLabel(const searchfC& model, uint32_t state) {
  return stateNumbersFitLabels(model) ? static_cast<uint16_t>(state) : modelOfState(model, state).output;
}

// What a path pays for leaving its state before the least duration.
inline int32_t shortDurationPenalty(const SpotState& search, uint32_t state) {
  const int missing = modelOfState(*search.model, state).minDur - search.paths[state].duration(search.frame);
  return missing > 0 ? missing * search.shortPenalty : 0;
}

// Makes a state active from frame `entry` on, without a path. Only a double-buffered state takes `score`.
inline void searchParkState(SpotState& search, uint32_t state, uint16_t entry, int16_t score = kNoScore) {
  SearchPath& path = search.paths[state];
  if (state < search.nextPaths.size()) {
    path = {.back = path.back, .score = kNoScore, .entry = path.entry};
    search.nextPaths[state] = {.score = score, .entry = entry};
  } else {
    path = {.score = kNoScore, .entry = entry};
  }
}

inline void searchWakeSuccessors(SpotState& search, uint32_t state, uint16_t entry, int16_t score = kNoScore) {
  forEachSuccessor(*search.model, state, [&](uint32_t successor) {
    if (!search.paths[successor].isActive()) searchParkState(search, successor, entry, score);
  });
}

// Makes room in a full node table. It grows; but if it is fixed, the worse half of the paths is pruned first, by their
// distance from the beam below `previousBest`.
void makeRoom(SpotState& search, uint32_t head, uint32_t state, int previousBest);

// Adds a node for the path that is entering `state`, whose old path is given up.
inline uint32_t searchNewNode(SpotState& search, TraceNode node, TraceKind kind, uint32_t previous, uint32_t state,
                              int previousBest) {
  if (search.trace.isFull()) makeRoom(search, previous, state, previousBest);
  return search.trace.alloc(node, kind, previous);
}

// Frees the nodes that no path leads to any more. Between frames only.
void reclaimNodes(SpotState& search);

// Puts the frame clock back as far as the living paths allow, and by 32767 at least.
void searchRebase(SpotState& search);

}  // namespace vrn
