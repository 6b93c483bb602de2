// Scores that are given to a hit once it has been traced back.
#pragma once

#include "search/spot/search_state.h"

namespace vrn {

inline constexpr int32_t kWorstDurationScore = -8191;

// How well the phones' durations fit those of the name set, whatever the speaking rate: 0 at best, in Q12. It is
// kWorstDurationScore too if there is nothing to judge or the input is out of range, and 1 if the expected durations
// vanish. `frameMs` is 1 to 32.
int32_t seglistDurationScore(const BorrowedSeglist& phones, const Names& names, int frameMs);

// 256 ln x, to within 14 for 2 <= x <= 65536, and -256 for 0. Duration weights are tuned to this coarse form.
int32_t fixedLogQ8(uint32_t x);

// The probability that a hit with this score is a true one, from 0 to SeglistScores::kFullConfidence.
int32_t searchConfidence(const searchfC& model, int16_t score);

enum class NormalizeCode : int {
  Ok = 0,
  NoWords = -1,
  WordNotInMarkup = -2,
  WordNotInGraph = -3,
  OffsetChanges = -4,
  OffsetUnknown = -5,
  NoInitialState = -7,
};

// Take the entry score and the offset per frame of the hit's last word back out of the segments, which leaves their
// acoustic scores. A failure is printed on standard output and leaves the lists as they were.
NormalizeCode normalizeScores(const SpotState& search, HitLists& lists);  // Entry scores go by word number.
NormalizeCode normalizeScoresByInitialState(const SpotState& search, HitLists& lists);

}  // namespace vrn
