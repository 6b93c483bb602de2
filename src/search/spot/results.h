// What a phrase-spot search has found: the hits of a spotting search, and the alignment of an anchored one, under the
// names by which they are known. Frames in the lists count from the search's frameBase.
#pragma once

#include "search/spot/search.h"

namespace vrn {

inline SpotHit searchGetResult(searchfV& search, const HitRequest& request = {}) { return search.takeHit(request); }

inline Alignment searchGetResultAt(searchfV& search, int32_t bound = INT32_MAX, GarbageMode mode = GarbageMode::None) {
  return search.alignmentAt(bound, mode);
}

inline int32_t searchGarbageSum(const searchfV& search, uint32_t first, uint32_t end) {
  return search.garbageSum(first, end);
}
inline float searchGarbageRatio(const searchfV& search) { return search.garbageRatio(); }
inline bool searchFinalIsBest(const searchfV& search) { return search.finalIsBest(); }

}  // namespace vrn
