#include "search/spot/paths.h"

namespace vrn {
namespace {

constexpr uint32_t kNoSearchState = UINT32_MAX;
constexpr uint16_t kLeastRebase = 32767;

// Keeps the chain from `head` and every path but that of `replaced`. The old path of a double-buffered state stays
// even then, because later states of this frame still read it.
void searchMarkLiveNodes(SpotState& search, uint32_t replaced, uint32_t head) {
  search.trace.markAllFree();
  search.trace.markChain(head);
  for (uint32_t state = 0; state < search.paths.size(); ++state) {
    const SearchPath& path = search.paths[state];
    if (path.isActive() && (state != replaced || state < search.nextPaths.size())) search.trace.markChain(path.back);
  }
  for (const SearchPath& path : search.nextPaths) {
    if (path.isActive()) search.trace.markChain(path.back);
  }
}

// Pruning in the middle of a frame, of which the states up to `current` have been through.
class SpacePruner {
 public:
  SpacePruner(SpotState& search, uint32_t current, int previousBest)
      : search_(search), model_(*search.model), current_(current), beamFloor_(previousBest - search.beam) {}

  void prune() {
    int lowest = INT32_MAX;
    int highest = INT32_MIN;
    for (uint32_t state = 0; state < model_.stateCount; ++state) {
      if (!isCandidate(state)) continue;
      const int margin = scoreOf(state) - floorOf(state);
      lowest = std::min(lowest, margin);
      highest = std::max(highest, margin);
    }
    if (lowest > highest) return;

    const int raise = lowest + (highest - lowest) / 2 + 1;
    for (uint32_t state = 0; state < model_.stateCount; ++state) {
      if (isCandidate(state) && scoreOf(state) < floorOf(state) + raise) drop(state, floorOf(state) + raise);
    }
  }

 private:
  uint16_t frameOf(uint32_t state) const { return static_cast<uint16_t>(search_.frame + (state <= current_)); }
  bool isAlive(uint32_t state) const { return search_.paths[state].entry <= frameOf(state); }
  int scoreOf(uint32_t state) const {
    return (state <= current_ ? search_.nextPath(state) : search_.paths[state]).score;
  }

  bool isCandidate(uint32_t state) const {
    return state != current_ && search_.initialPosition[state] == SpotState::kNotInitial && isAlive(state) &&
           search_.paths[state].back != searchTrace::kNone;
  }

  int floorOf(uint32_t state) const {
    const int threshold = model_.thresholdCount ? model_.stateThresholds[state] : kNoScore;
    return std::max({threshold, int{search_.absFloor}, beamFloor_});
  }

  void drop(uint32_t state, int limit) {
    bool canBeEntered = false;
    forEachPredecessor(model_, state,
                       [&](uint32_t from) { canBeEntered |= isAlive(from) && search_.nextPath(from).score >= limit; });
    if (canBeEntered) {
      searchParkState(search_, state, frameOf(state));
    } else {
      search_.nextPath(state).entry = SearchPath::kInactive;
    }
  }

  SpotState& search_;
  const searchfC& model_;
  uint32_t current_;
  int beamFloor_;
};

void searchPruneForSpace(SpotState& search, uint32_t state, int previousBest) {
  SpacePruner(search, state, previousBest).prune();
}

void forEachPendingHit(SpotState& search, const auto& visit) {
  visit(search.pending);
  for (PendingHit& hit : search.pendingByEnd) visit(hit);
}

uint16_t earliestFrameInUse(SpotState& search) {
  reclaimNodes(search);
  uint16_t earliest = search.trace.earliestFrame();
  for (const SearchPath& path : search.paths) earliest = std::min(earliest, path.entry);
  forEachPendingHit(search, [&](const PendingHit& hit) {
    if (hit.countdown != 0 && !hit.lists.words.empty()) earliest = std::min(earliest, hit.lists.words.beginFrame());
  });
  return earliest;
}

}  // namespace

void makeRoom(SpotState& search, uint32_t head, uint32_t state, int previousBest) {
  if (search.fixedTable) {
    searchPruneForSpace(search, state, previousBest);
    searchMarkLiveNodes(search, state, head);
    ++search.gcCount;
  }
  if (search.trace.isFull()) search.trace.grow();
}

void reclaimNodes(SpotState& search) {
  searchMarkLiveNodes(search, kNoSearchState, searchTrace::kNone);

  // A sweep visits every state, so it is put off until it can free about as many nodes as it keeps. A fixed table
  // cannot wait: dead nodes in it would cost living paths their place.
  search.reclaimAt = search.fixedTable ? 0 : 2 * search.trace.inUse() + searchTrace::kGrowth;
}

void searchRebase(SpotState& search) {
  const uint16_t shift = std::min(std::max(earliestFrameInUse(search), kLeastRebase), search.frame);
  search.frame -= shift;
  search.frameBase += shift;

  for (Vector<SearchPath>* paths : {&search.paths, &search.nextPaths}) {
    for (SearchPath& path : *paths) {
      if (path.isActive()) path.entry = shiftedFrame(path.entry, shift);
    }
  }
  search.trace.shiftFrames(shift);
  forEachPendingHit(search, [&](PendingHit& hit) {
    for (const TraceKind kind : kTraceKinds) {
      for (BorrowedSegment& segment : hit.lists[kind].segments) {
        segment.begin = shiftedFrame(segment.begin, shift);
        segment.end = shiftedFrame(segment.end, shift);
      }
    }
  });
  if (!search.isSpotting()) {
    search.backgroundHistory.erase(search.backgroundHistory.begin(), search.backgroundHistory.begin() + shift);
    search.bestBefore.erase(search.bestBefore.begin(), search.bestBefore.begin() + shift);
  }
}

}  // namespace vrn
