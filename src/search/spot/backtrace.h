// From a path's chain of nodes to its segment lists. Not for use outside the search.
#pragma once

#include "search/spot/search_state.h"

namespace vrn {

// The sum of the best scores of the frames before `frame`, which an anchored search has taken off its paths.
inline int32_t bestScoreBefore(const SpotState& search, uint16_t frame) {
  return search.isSpotting() ? 0 : search.bestBefore[frame];
}

// Fills the lists with the path into `end`, which has `score`: the words, and the other levels as far as the search
// reports them. The ids are as the nodes have them, and the labels empty.
void searchTraceBacktrack(const SpotState& search, const PhraseEnd& end, int32_t score, HitLists& lists);

// Gives the segments their labels, and the states their outputs as ids.
void labelSegments(const SpotState& search, HitLists& lists);

// Absolute frames.
struct SpeechSpan {
  uint32_t begin;
  uint32_t end;
};

// Fills the lists with the spotted phrase. Nothing, with the lists untouched, if the path has no beginning: a state
// that was woken but never entered has such a one.
std::optional<SpeechSpan> searchExtractHit(const SpotState& search, const PhraseEnd& end, int32_t score,
                                           int32_t svScore, HitLists& lists);

}  // namespace vrn
