// The results of an anchored search.
#include <numeric>

#include "core/base/arithmetic.h"
#include "dsp/fixed/fixed_math.h"
#include "search/spot/backtrace.h"
#include "search/spot/paths.h"
#include "search/spot/results.h"

namespace vrn {
namespace {

constexpr int32_t kOpenBound = 2048;  // The scores of an anchored search are 0 at most.
constexpr int16_t kTaken = kOpenBound + 1;

struct BestEnd {
  const PhraseEnd* end = nullptr;
  int32_t score = kNoScore;
};

// Of equal scores the last wins.
BestEnd bestEnd(const SpotState& search, int32_t bound, bool penalizeShort) {
  BestEnd best;
  for (const PhraseEnd& end : search.phraseEnds) {
    const SearchPath& path = search.paths[end.state];
    if (!path.isActive() || path.score == kTaken) continue;
    const int32_t score = path.score + (penalizeShort ? shortDurationPenalty(search, end.state) : 0);
    if (score >= best.score && score < bound) best = {&end, score};
  }
  return best;
}

HitLists labelledPath(const SpotState& search, const BestEnd& best) {
  HitLists lists;
  searchTraceBacktrack(search, *best.end, best.score, lists);
  labelSegments(search, lists);
  return lists;
}

int32_t ratioQ12(int32_t background, int32_t score) { return saturate32(int64_t{background} * kOneQ12 / score); }

void setAgainstBackground(const SpotState& search, BorrowedSeglist& list, GarbageMode mode, std::string_view garbage) {
  for (BorrowedSegment& segment : list.segments) {
    const int32_t background = searchGarbageSum(search, segment.begin, segment.end);
    if (mode == GarbageMode::Replace && segment.score < background && !segment.label.empty()) {
      segment.score = background;
      segment.label = garbage;
    } else if (mode == GarbageMode::Ratio && segment.score != 0) {
      segment.score = ratioQ12(background, segment.score);
    }
  }
}

Owned<seglist> copyIfAny(const BorrowedSeglist& list) { return seglistCopy(list.empty() ? nullptr : &list); }

}  // namespace

Alignment searchGetResultAt(SpotState& search, int32_t bound, GarbageMode mode) {
  const int32_t history = bestScoreBefore(search, search.frame);
  const BestEnd best = bestEnd(search, bound < 0 ? wrap16(wrappingSub(bound, history)) : kOpenBound, true);
  const int32_t score = wrappingAdd(history, best.score);
  if (!best.end) return {.score = score};
  if (bound == 0) search.paths[best.end->state].score = kTaken;

  HitLists lists = labelledPath(search, best);
  const bool anchored = !search.isSpotting();
  if (anchored && mode != GarbageMode::None) {
    setAgainstBackground(search, lists.words, mode, "*garbage");
    setAgainstBackground(search, lists.phones, mode, ".garbage");
  }
  return {.words = copyIfAny(lists.words),
          .phones = copyIfAny(lists.phones),
          .states = copyIfAny(lists.states),
          .score = score,
          .garbageRatio = anchored && score != 0 ? ratioQ12(searchGarbageSum(search, 0, search.frame), score) : score};
}

int32_t searchGarbageSum(const SpotState& search, uint32_t first, uint32_t end) {
  const Vector<int16_t>& history = search.backgroundHistory;
  end = std::min(end, static_cast<uint32_t>(history.size()));
  return first < end ? std::accumulate(history.begin() + first, history.begin() + end, int32_t{0}) : 0;
}

float searchGarbageRatio(const SpotState& search) {
  const BestEnd best = bestEnd(search, INT32_MAX, false);
  if (!best.end || search.isSpotting()) return 0;

  int64_t background = 0;
  int64_t score = 0;
  const HitLists lists = labelledPath(search, best);
  for (const BorrowedSegment& word : lists.words.segments) {
    if (word.label.empty() || word.label.starts_with('*') || word.label.starts_with('.')) continue;
    background += searchGarbageSum(search, word.begin, word.end);
    score += word.score;
  }
  return score != 0 ? static_cast<float>(background) / static_cast<float>(score) : 0;
}

bool searchFinalIsBest(const SpotState& search) {
  return std::ranges::any_of(arrayOf(search.model->finalStates, search.model->finalCount), [&](uint32_t state) {
    return search.paths[state].isActive() && search.paths[state].score == 0;
  });
}

}  // namespace vrn
