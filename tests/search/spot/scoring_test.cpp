/*
 * Compares the fixed-point scoring functions with the same formulas in floating point, and the
 * normalised scores with values worked out by hand. The logarithm and duration tests call their
 * functions directly. The confidence and normalisation tests run a search on a model whose
 * parameters they edit, and the last one hands word lists to both forms of normalisation to bring
 * out their failures.
 */
#include "search/spot/scoring.h"

#include <gmock/gmock.h>

#include <numbers>

#include "search/spot/spotting.h"
#include "support/console_capture.h"

namespace vrn::test {
namespace {

TEST(FixedLog, StaysCloseToTheLogarithm) {
  for (uint32_t x = 2; x <= 65536; ++x) ASSERT_NEAR(fixedLogQ8(x), 256 * std::log(x), 14) << x;
  // Results are in steps of 1/256: 1024 gives 256 x 6.93 = 1774. Zero, which has no logarithm,
  // gives -256.
  EXPECT_THAT((std::array{fixedLogQ8(0), fixedLogQ8(1), fixedLogQ8(2), fixedLogQ8(1024)}),
              testing::ElementsAre(-256, 0, 177, 1774));
}

// Lays the phones end to end: each begins where the list so far ends.
BorrowedSeglist phonesLasting(const std::vector<int>& frames, uint16_t id = 1) {
  BorrowedSeglist phones;
  for (const int length : frames) {
    phones.segments.push_back({phones.endFrame(), static_cast<uint16_t>(phones.endFrame() + length), 0, id});
  }
  return phones;
}

TEST(DurationScore, IsHalfTheMeanSquaredLogRatioAtAnySpeakingRate) {
  const RecordPtr<Names> names = makeNames({"a"});
  for (const std::vector<int>& frames : {std::vector{5, 5, 5}, {50, 50}, {2, 8}, {3, 9, 27, 4}, {200, 700}}) {
    double mean = 0;
    double squares = 0;
    for (const int length : frames) mean += 1.0 * length / frames.size();
    for (const int length : frames) squares += std::pow(std::log(length / mean), 2);
    const double expected = -4096 * squares / (2 * frames.size());
    // Lengths 2 and 8 have the mean 5 and log ratios of -0.92 and 0.47, so the score is near
    // -1086. `expected` is zero or less, so the tolerance is 2 plus 5 percent of its size.
    EXPECT_NEAR(seglistDurationScore(phonesLasting(frames), *names, 10), expected, 2 - 0.05 * expected);
  }

  EXPECT_EQ(seglistDurationScore(phonesLasting(std::vector(128, 5)), *names, 10), kWorstDurationScore);
  EXPECT_EQ(seglistDurationScore(phonesLasting({5}), *names, 33), kWorstDurationScore);
  EXPECT_EQ(seglistDurationScore(phonesLasting({5}, names->silencePhone), *names, 10), kWorstDurationScore);
  EXPECT_EQ(seglistDurationScore(phonesLasting({5}, 0xFFFF), *names, 10), kWorstDurationScore);
  EXPECT_EQ(seglistDurationScore(phonesLasting({0}), *names, 10), 1);
}

TEST(Confidence, IsTheShareOfTheTrueHitsAtAScore) {
  Spotting spotting;
  spotting.builder.addPhrase(kAbc);
  spotting.builder.flags |= kSearchHasConfidence;
  searchfC& model = *(spotting.model = spotting.builder.build());
  EXPECT_EQ(searchConfidence(model, 0), 0);

  model.confExpMean = 496;
  model.confGaussMean = 596;
  model.confGaussSd = 100;
  model.confWeight = 0.25f;
  // The odds against a true hit: 0.75 / 0.25 from the weight, times the exponential density at
  // 496, over the Gaussian density one deviation below its mean. That is about 0.92, for a
  // confidence near 16670.
  const double odds = 3 * (std::exp(-1) / 496) / (std::exp(-0.5) / (100 * std::sqrt(2 * std::numbers::pi)));
  spotting.start();
  EXPECT_EQ(spotting.play(kSaysAbc).at(0).scores.confidence, static_cast<int>(32000 / (1 + odds)));

  model.confExpMean = 1;
  EXPECT_EQ(searchConfidence(model, INT16_MAX), 0);  // Both densities vanish.
}

class Normalization : public testing::Test, public Spotting {
 protected:
  std::string phonesHeard(NormalizeMode mode) {
    SearchSettings settings = usualSettings();
    settings.normalizeMode = mode;
    start(settings);
    return play(kSaysAbc).at(0).phones;
  }
};

TEST_F(Normalization, LeavesTheAcousticScores) {
  builder.addPhrase(kAbc);
  // Both the entry score and the 58 a frame are taken out: a had 4 x 58 - 200 = 32, and b and c
  // had 232 each.
  EXPECT_EQ(phonesHeard(NormalizeMode::ByWord), "a 5-9 0, b 9-13 0, c 13-17 0");
  EXPECT_EQ(phonesHeard(NormalizeMode::ByInitialState), "a 5-9 0, b 9-13 0, c 13-17 0");

  // Only the first form looks at the initial state's offset, and a failure empties the hit.
  model->models[0].scoreOffset = -60;
  // With an offset of 60, a earns 2 a frame more than is taken out, which makes 8 in four frames.
  EXPECT_EQ(phonesHeard(NormalizeMode::ByInitialState), "a 5-9 8, b 9-13 0, c 13-17 0");
  test::ConsoleCapture captured;
  EXPECT_EQ(phonesHeard(NormalizeMode::ByWord), "");
  EXPECT_THAT(captured.out, testing::HasSubstr("garbage value changes within word\n"));
}

TEST_F(Normalization, SaysWhyItCannot) {
  builder.addPhrase({{"one", {"a"}}});
  builder.addPhrase({{"loop", {"b", "c"}}});
  builder.states[2].successors = {1};
  builder.addPhrase({{"x", {"d"}}, {"late", {"e"}}});
  start();

  using enum NormalizeCode;
  const std::tuple<const char*, NormalizeCode, NormalizeCode, const char*> cases[] = {
      {nullptr, NoWords, NoWords, "has no word stamp\n"},
      {"a", WordNotInMarkup, WordNotInMarkup, "can't find word a in markup\n"},
      {"one", Ok, OffsetUnknown, "can't determine garbage value\n"},
      {"loop", OffsetUnknown, OffsetUnknown, "can't determine garbage value\n"},
      {"late", NoInitialState, Ok, "can't find word-initial state\n"},
  };
  for (const auto& [word, byWord, byState, message] : cases) {
    HitLists lists;
    // 40000 is beyond the int16 range, so a success of either form shows as a score cut to
    // INT16_MAX, and two failures leave it alone.
    if (word) lists.words.segments.push_back({.end = 1, .score = 40000, .label = word});
    test::ConsoleCapture captured;
    EXPECT_EQ(normalizeScores(search->state(), lists), byWord) << message;
    EXPECT_EQ(normalizeScoresByInitialState(search->state(), lists), byState) << message;
    EXPECT_THAT(captured.out, testing::EndsWith(message));
    for (const BorrowedSegment& segment : lists.words.segments) {
      EXPECT_EQ(segment.score, byWord == Ok || byState == Ok ? INT16_MAX : 40000);
    }
  }
}

}  // namespace
}  // namespace vrn::test
