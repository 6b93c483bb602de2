/*
 * Judges a hit after its traceback: how well its phone durations fit the name set, how likely its
 * score is for a true hit, and what its segments score without entry score and frame offset.
 * Duration scoring is integer arithmetic apart from one square root, so the Q formats must agree
 * from step to step. Both normalisations share one routine, which finds a state of the last word,
 * walks the graph back to learn the word's offset, and changes the lists only once that has
 * succeeded.
 */
#include "search/spot/scoring.h"

#include <cmath>
#include <numbers>

#include "core/base/arithmetic.h"
#include "dsp/fixed/fixed_math.h"
#include "search/spot/messages.h"

namespace vrn {
namespace {

constexpr size_t kMostPhonesJudged = 127;
constexpr int kLongestFrameJudgedMs = 32;
constexpr uint64_t kMostFramesJudged = 524287;
// fixedLogQ8(128) gives 1241, so a phone of exactly the expected length gets -1, whose square
// vanishes in the later shift by 4.
constexpr int32_t kLogOfOneQ7 = 1242;  // 256 ln 128.

// The geometric mean of a phone's least and greatest duration, in Q6 milliseconds; nothing for one that is not judged.
std::optional<uint64_t> typicalDuration(const Names& names, uint16_t id, int frameMs) {
  const auto mean = [&](const auto& phone) -> std::optional<uint64_t> {
    if (phone.minDur >= phone.maxDur) return std::nullopt;
    // The 4096 inside the root is a factor of 64 outside, hence Q6: 40 and 90 ms at 10 ms frames
    // give 64 * 60 = 3840. A least duration below one frame is raised to one frame.
    return static_cast<uint64_t>(std::sqrt(double{kOneQ12} * std::max<int>(phone.minDur, frameMs) * phone.maxDur));
  };
  const std::span phones = phonesOf(names);
  const std::span temps = tempsOf(names);
  if (id == names.silencePhone || id >= phones.size() + temps.size()) return std::nullopt;
  return id < phones.size() ? mean(phones[id]) : mean(temps[id - phones.size()]);
}

constexpr uint64_t kRatioLimit = 4096;  // Operands are halved until they are below it.

void halve(uint64_t& a, uint64_t& b) {
  a >>= 1;
  b >>= 1;
}

// Rounds to nearest: 3 over 2 gives 385 / 2 = 192, or 1.5 in Q7. The denominator must not be 0,
// which the callers test beforehand.
uint64_t ratioQ7(uint64_t numerator, uint64_t denominator) {
  return (numerator * kOneQ7 + denominator / 2) / denominator;
}

// What the states of a word, walked from its end back to its beginning, have in common.
struct WordWalk {
  std::optional<int16_t> offset;
  uint32_t firstState = 0;
  NormalizeCode code = NormalizeCode::Ok;
};

// Passes over a state's loop to itself, on which the walk would stand still. Of several other
// predecessors, only the first visited counts.
std::optional<uint32_t> stateBefore(const searchfC& model, uint32_t state) {
  std::optional<uint32_t> before;
  forEachPredecessor(model, state, [&](uint32_t from) {
    if (!before && from != state) before = from;
  });
  return before;
}

WordWalk walkWord(const searchfC& model, uint32_t lastState, bool withoutInitialState) {
  WordWalk walk{.firstState = lastState};
  // A walk without repeats ends within stateCount steps, so running out of them means a loop. The
  // empty offset returned then becomes OffsetUnknown.
  for (uint32_t steps = 0; steps < model.stateCount; ++steps) {
    // Stops before the initial state's offset is read, so that it may differ from the word's. A
    // walk that starts on such a state ends with no offset.
    if (withoutInitialState && model.predecessorCount[walk.firstState] == 0) return walk;

    const int16_t offset = modelOfState(model, walk.firstState).scoreOffset;
    if (walk.offset.value_or(offset) != offset) return {.code = NormalizeCode::OffsetChanges};
    walk.offset = offset;

    const std::optional<uint32_t> before = stateBefore(model, walk.firstState);
    if (!before) return walk;
    walk.firstState = *before;
  }
  return {.firstState = walk.firstState};  // Round and round a loop.
}

std::optional<uint32_t> firstStateReading(const LabelIndex& labels, std::string_view text) {
  std::optional<uint32_t> first;
  for (const uint16_t label : labels.labelsReading(text)) {
    const std::optional<uint32_t> state = labels.firstStateOf(label);
    if (state && (!first || *state < *first)) first = state;
  }
  return first;
}

void removeOffsets(BorrowedSeglist& list, int16_t entryScore, int16_t offset) {
  for (BorrowedSegment& segment : list.segments) {
    if (segment.begin == segment.end) continue;
    // Only a list's first segment carries the entry score. With entry score -50, offset 3 and
    // frames 10 to 20, a first segment of -200 becomes -200 + 50 + 30 = -120.
    const int64_t own = int64_t{segment.score} - (&segment == list.segments.data() ? entryScore : 0);
    segment.score = saturate16(own + int64_t{segment.end - segment.begin} * offset);
  }
}

NormalizeCode normalize(const SpotState& search, HitLists& lists, bool byInitialState) {
  const searchfC& model = *search.model;
  const LabelIndex& labels = search.wordMap.labels();
  if (lists.words.empty()) return NormalizeCode::NoWords;

  const std::string_view text = lists.words.lastLabel();
  const std::optional<uint16_t> word = labels.firstWordReading(text);
  if (!word) return NormalizeCode::WordNotInMarkup;
  const std::optional<uint32_t> lastState =
      byInitialState ? labels.firstStateOf(*word) : firstStateReading(labels, text);
  if (!lastState) return NormalizeCode::WordNotInGraph;

  const WordWalk walk = walkWord(model, *lastState, byInitialState);
  if (walk.code != NormalizeCode::Ok) return walk.code;
  if (!walk.offset) {
    if (byInitialState) spot_messages::offsetOfInitialState(static_cast<int>(walk.firstState));
    return NormalizeCode::OffsetUnknown;
  }

  const uint16_t position = byInitialState ? search.initialPosition[walk.firstState] : *word;
  // Also turns away a model without entry scores, whose count is 0.
  if (position >= model.entryScoreCount) return NormalizeCode::NoInitialState;
  for (const TraceKind kind : kTraceKinds) removeOffsets(lists[kind], model.entryScores[position], *walk.offset);
  return NormalizeCode::Ok;
}

NormalizeCode printed(NormalizeCode code, std::string_view word) {
  switch (code) {
    case NormalizeCode::Ok:
      break;
    case NormalizeCode::NoWords:
      spot_messages::normalizeNoWords();
      break;
    case NormalizeCode::WordNotInMarkup:
      spot_messages::normalizeWordNotInMarkup(word);
      break;
    case NormalizeCode::WordNotInGraph:
      spot_messages::normalizeWordNotInSegments(word);
      break;
    case NormalizeCode::OffsetChanges:
      spot_messages::normalizeOffsetChanges();
      break;
    case NormalizeCode::OffsetUnknown:
      spot_messages::normalizeOffsetUnknown();
      break;
    case NormalizeCode::NoInitialState:
      spot_messages::normalizeNoInitialState();
      break;
  }
  return code;
}

}  // namespace

// The speaking rate is the ratio of the phones' total duration to their typical total. At that rate, the score is minus
// half the mean square of ln(actual / expected).
int32_t seglistDurationScore(const BorrowedSeglist& phones, const Names& names, int frameMs) {
  if (phones.count() > kMostPhonesJudged || frameMs > kLongestFrameJudgedMs) return kWorstDurationScore;
  const auto framesOf = [](const BorrowedSegment& phone) { return saturate<uint64_t>(phone.end - phone.begin); };

  uint64_t typicalSum = 0;
  uint64_t frames = 0;
  for (const BorrowedSegment& phone : phones.segments) {
    const std::optional<uint64_t> typical = typicalDuration(names, phone.id, frameMs);
    if (!typical) continue;
    typicalSum += *typical;
    frames += framesOf(phone);
  }
  // Rounds Q6 to whole milliseconds. The halving below can bring a small typicalMs to 0, so the
  // test for 0 has to follow it.
  uint64_t typicalMs = (typicalSum + 32) >> 6;
  uint64_t spokenMs = frames * frameMs;
  while (spokenMs >= kRatioLimit) halve(spokenMs, typicalMs);
  if (frames > kMostFramesJudged || typicalMs == 0) return kWorstDurationScore;
  const uint64_t rate = ratioQ7(spokenMs, typicalMs);

  int32_t squares = 0;
  int32_t count = 0;
  for (const BorrowedSegment& phone : phones.segments) {
    const std::optional<uint64_t> typical = typicalDuration(names, phone.id, frameMs);
    if (!typical) continue;
    uint64_t actual = framesOf(phone) * frameMs << 10;  // Both in Q10 milliseconds.
    // Q6 shifted down by 3, times a Q7 rate, is Q10: 3840 at a rate of 160 (1.25) gives 480 * 160
    // = 76800, or 75 ms.
    uint64_t expected = (*typical >> 3) * rate;
    while (actual >= kRatioLimit || expected >= kRatioLimit) halve(actual, expected);
    // Halving can wipe out an expectation far below the actual duration, and the ratio would then
    // divide by 0. Real scores are at most 0, so 1 stands apart from them.
    if (expected == 0) return 1;

    const int32_t logRatio = fixedLogQ8(static_cast<uint32_t>(ratioQ7(actual, expected))) - kLogOfOneQ7;
    // Q8 squared is Q16, and the shift makes it Q12. Twice the expected length gives 1419 - 1242 =
    // 177 and adds 1958.
    squares += logRatio * logRatio >> 4;
    ++count;
  }
  // The count is at least 1 here: a typicalMs above 0 needs a judged phone, and both loops judge
  // the same ones.
  return std::max(-(squares / (2 * count)), kWorstDurationScore);
}

// Brings 32 x down to about 32 by factors whose logarithms are known, and takes ln(1 + d) as d for the rest.
int32_t fixedLogQ8(uint32_t x) {
  uint32_t value = x << 5;
  int32_t log = 0;
  const auto reduceFrom = [&](uint32_t least, uint32_t reduced, int32_t logOfFactor) {
    if (value < least) return;
    value = reduced;
    log += logOfFactor;
  };
  // The masked x >> 4 equals value >> 9, a division by 512, and 1597 is 256 ln 512.
  reduceFrom(32768, (x >> 4) & 0x7FFFFF, 1597);
  reduceFrom(1024, value >> 5, 887);
  reduceFrom(256, value >> 2, 355);
  reduceFrom(128, value >> 1, 177);
  reduceFrom(64, value >> 1, 177);
  reduceFrom(49, value - value / 4, 74);
  reduceFrom(41, value - value / 8, 34);
  reduceFrom(38, value - value / 8, 34);
  // One unit of 1/32 is worth 8 in Q8. For x = 3, 96 goes to 48, 42 and 37 with logarithms 177 +
  // 34 + 34, and 5 * 8 + 245 = 285, against a true 281.
  return (static_cast<int32_t>(value) - 32) * 8 + log;
}

int32_t searchConfidence(const searchfC& model, int16_t score) {
  if (model.confGaussSd == 0 || model.confExpMean == 0) return 0;
  const double deviation = model.confGaussSd;
  const double distance = score - model.confGaussMean;
  const double mean = model.confExpMean;
  const double weight = model.confWeight;

  // Bayes' rule with a Gaussian density for true hits and an exponential one for false hits,
  // weighted by confWeight. Where the two weighted densities are equal, the result is half the
  // full confidence.
  const double ifTrue = weight * std::exp(-distance * distance / (2 * deviation * deviation)) /
                        (std::sqrt(2 * std::numbers::pi) * deviation);
  const double ifFalse = (1 - weight) * std::exp(-score / mean) / mean;
  const double share = ifTrue / (ifFalse + ifTrue);
  // Both densities can underflow to 0, and 0 / 0 is not finite.
  return std::isfinite(share) ? wrap16(saturate32(share * SeglistScores::kFullConfidence)) : 0;
}

NormalizeCode normalizeScores(const SpotState& search, HitLists& lists) {
  return printed(normalize(search, lists, false), lists.words.lastLabel());
}

NormalizeCode normalizeScoresByInitialState(const SpotState& search, HitLists& lists) {
  return printed(normalize(search, lists, true), lists.words.lastLabel());
}

}  // namespace vrn
