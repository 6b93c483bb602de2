// What a phrase-spot search has found: the hits of a spotting search, and the alignment of an anchored one.
// Frames in the lists count from the search's frameBase.
#pragma once

#include "search/spot/search.h"

namespace vrn {

// The lists belong to the search and hold until it is next asked, reset or configured; seglistCopy makes them last.
struct SpotHit {
  explicit operator bool() const { return words != nullptr; }

  const BorrowedSeglist* words = nullptr;
  const BorrowedSeglist* phones = nullptr;  // With kResultPhones, if the model has phone labels.
  const BorrowedSeglist* states = nullptr;  // With kResultStates.
};

struct HitRequest {
  bool flush = false;     // Report a pending hit now.
  bool anyScore = false;  // Take negative scores too, and let the score alone decide between candidates.

  // If given, only candidates below this score count, and it receives the score of this frame's best, or the lower
  // limit if there is none. Speaker verification does not use it.
  int32_t* scoreBound = nullptr;
};

// Call it once after each frame: the listening delay is counted in calls. A candidate becomes pending, can be replaced
// by a better one while the delay lasts, and is then reported, which keeps later candidates that overlap it out.
SpotHit searchGetResult(searchfV& search, const HitRequest& request = {});

// How an alignment's word and phone segments are set against the background score of their frames.
enum class GarbageMode : uint8_t {
  None,
  Replace,  // A segment that scores less becomes "*garbage" or ".garbage", with that score.
  Ratio,    // Each score becomes the ratio of the background to it, in Q12.
};

struct Alignment {
  explicit operator bool() const { return words != nullptr; }

  Owned<seglist> words;   // Null if no final state qualifies.
  Owned<seglist> phones;  // With kResultPhones, if the final state ends a phone. The ids are labels of the model.
  Owned<seglist> states;  // With kResultStates.
  int32_t score = 0;
  int32_t garbageRatio = 0;  // Of the background to the score, in Q12.
};

// The best path into a final state, from the first frame to the present. A negative `bound` admits only paths that
// score less. With 0 the state is marked as taken, so that calls in a row give the final states from the best down.
Alignment searchGetResultAt(searchfV& search, int32_t bound = INT32_MAX, GarbageMode mode = GarbageMode::None);

// ---- Queries of an anchored search.

// The background scores of the frames [first, end) that have been processed.
int32_t searchGarbageSum(const searchfV& search, uint32_t first, uint32_t end);

// Background over score, across the spoken words of the best path into a final state. 0 if there is none.
float searchGarbageRatio(const searchfV& search);

// Whether a final state has the best score of all.
bool searchFinalIsBest(const searchfV& search);

}  // namespace vrn
