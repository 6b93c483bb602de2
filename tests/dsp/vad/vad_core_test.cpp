/*
 * The tests hold the voice-activity core against known signals, against PlainVad and against its
 * own band levels. A core is initialised, given a mode where one matters, and then fed frames in
 * order, because filters, models and hang-over carry over from frame to frame. Comparing the
 * models as well as the decisions catches a deviation at the frame where it arises, long before it
 * would flip a decision.
 */
#include <numbers>

#include "core/base/arithmetic.h"
#include "dsp/vad/feature_vad.h"
#include "dsp/vad/plain_vad.h"
#include "support/front_end_checks.h"

namespace vrn {
namespace {

// Runs a fresh core over the samples and returns one decision for each full frame; a shorter rest
// at the end is dropped.
std::vector<VadDecision> decide(const test::Samples& samples, int mode, size_t rate = 16000, size_t length = 160) {
  const auto core = vadCoreCreate();
  vadCoreInit(*core);
  EXPECT_TRUE(vadCoreSetMode(*core, mode));
  std::vector<VadDecision> decisions;
  for (size_t i = 0; i + length <= samples.size(); i += length) {
    decisions.push_back(vadCoreProcess(*core, rate, std::span(samples).subspan(i, length)));
  }
  return decisions;
}

double speechShare(std::span<const VadDecision> decisions) {
  return static_cast<double>(std::ranges::count(decisions, VadDecision::Speech)) /
         static_cast<double>(decisions.size());
}

TEST(VadCore, FindsSpeechAndNotSteadyNoiseInEveryModeAndFrameLength) {
  std::mt19937 random(3);
  test::Samples noise(160000);
  for (int16_t& sample : noise) sample = saturate16(std::normal_distribution<>(0, 100)(random));
  const test::Samples speech = test::longSpeech();
  for (const size_t length : {160, 320, 480}) {
    double laxer = 1;
    for (int mode = 0; mode < kVadModeCount; ++mode) {
      const double share = speechShare(decide(speech, mode, 16000, length));
      EXPECT_GT(share, 0.55);
      // Each mode must be strictly stricter than the one before, so its share of speech has to
      // fall.
      EXPECT_LT(share, laxer);
      laxer = share;
      // Only the last 200 decisions count, which leaves the core time to learn the noise. Even
      // frames of 480 samples give 333 decisions.
      EXPECT_LT(speechShare(std::span<const VadDecision>(decide(noise, mode, 16000, length)).last(200)), 0.02);
    }
  }
}

TEST(VadCore, DecidesAndLearnsAsThePlainFormDoes) {
  auto signals = test::extremeSignals();
  signals.push_back(test::longSpeech());
  signals.back().resize(std::min<size_t>(signals.back().size(), 96000));
  for (const auto& [mode, rate, length] :
       {std::tuple<int, size_t, size_t>{0, 8000, 80}, {1, 16000, 160}, {2, 16000, 480}, {3, 8000, 160}}) {
    VadCore core;
    vadCoreInit(core);
    vadCoreSetMode(core, mode);
    test::PlainVad plain(mode);
    // Core and plain form are kept across the signals, so each signal starts from models shaped by
    // the earlier ones.
    for (const test::Samples& signal : signals) {
      for (size_t i = 0; i + length <= signal.size(); i += length) {
        const auto frame = std::span(signal).subspan(i, length);
        ASSERT_EQ(vadCoreProcess(core, rate, frame) == VadDecision::Speech, plain.isSpeech(rate, frame)) << i;
        for (size_t g = 0; g < 12; ++g) {
          // The plain form numbers Gaussians as band + 6k, so g = 8 is the second Gaussian of band
          // 2.
          const auto& [noise, speech, floor] = core.models[g % 6];
          ASSERT_EQ((std::array<int64_t, 5>{noise.means[g / 6], noise.deviations[g / 6], speech.means[g / 6],
                                            speech.deviations[g / 6], floor.level}),
                    plain.model(g));
        }
      }
    }
  }
}

TEST(VadCore, ARunOfMoreThanSixSpeechFramesEarnsTheLongHangOver) {
  VadCore core;
  vadCoreInit(core);
  const test::Samples speech = test::longSpeech();
  int run = 0;
  bool sawLongRun = false;
  for (size_t i = 0; i + 80 <= speech.size(); i += 80) {
    const VadDecision decision = vadCoreProcess(core, 8000, std::span(speech).subspan(i, 80));
    // A zero run means the frame itself was not judged speech, though the hang-over may still
    // report it as such.
    if (core.speechRun == 0) {
      run = 0;
      continue;
    }
    ++run;
    ASSERT_EQ(decision, VadDecision::Speech);
    // The core's counter stops at 6, so the test keeps its own to tell the sixth frame from the
    // seventh.
    ASSERT_EQ(core.speechRun, std::min(run, 6));
    ASSERT_EQ(core.hangOver, run > 6 ? 14 : 8) << i;
    sawLongRun |= run > 6;
  }
  // Without a run of more than six, the check of the long hang-over would pass unexercised.
  EXPECT_TRUE(sawLongRun);
}

// Each tracked minimum is the level of the frame learnt from as many frames ago as its age says, and none is older
// than a hundred frames; the band's own levels are the independent record of that.
TEST(VadCore, EveryTrackedMinimumIsTheLevelOfTheFrameItsAgeNames) {
  VadCore core;
  vadCoreInit(core);
  VadBands bands;
  const test::Samples speech = test::longSpeech();
  std::array<std::vector<int>, kVadBandCount> levels;
  size_t real = 0;
  for (size_t i = 0; i + 80 <= speech.size(); i += 80) {
    const auto frame = std::span(speech).subspan(i, 80);
    // A second filter bank sees the same frames. It must also run on frames without signal, or its
    // filter state would part from the core's.
    const VadFeatures features = bands.analyze(frame);
    vadCoreProcess(core, 8000, frame);
    // The core learns nothing from such a frame, so ages do not advance and no level may be
    // recorded.
    if (!features.hasSignal) continue;
    for (size_t b = 0; b < kVadBandCount; ++b) {
      levels[b].push_back(features.levels[b]);
      const auto& minima = core.models[b].floor.minima;
      ASSERT_TRUE(std::ranges::is_sorted(minima, {}, &VadNoiseFloor::Minimum::level));
      for (const auto& [level, age] : minima) {
        if (level == 10000) continue;  // Room left by a minimum that grew too old.
        ASSERT_GE(age, 1);
        ASSERT_LE(age, 100) << i;
        // Age 1 is the level just appended, which is end()[-1].
        ASSERT_EQ(level, levels[b].end()[-age]) << i << " " << b << " " << age;
        ++real;
      }
    }
  }
  EXPECT_GT(real, 50000U);
}

TEST(VadCore, AToneLandsInItsBand) {
  // The split at 2000 Hz mirrors the upper half, and with it the two highest bands.
  for (const auto& [hz, band] : {std::pair(150, 0), {380, 1}, {750, 2}, {1500, 3}, {3500, 4}, {2500, 5}}) {
    VadBands bands;
    VadFeatures features{};
    std::array<int16_t, 240> frame{};
    // The inner loop advances t, so the phase runs on through four frames. Only the last frame's
    // features are judged, once the filters have settled.
    for (int t = 0; t < 960;) {
      for (int16_t& sample : frame) sample = saturate16(8000 * std::sin(2 * std::numbers::pi * hz * t++ / 8000));
      features = bands.analyze(frame);
    }
    EXPECT_EQ(std::ranges::max_element(features.levels) - features.levels.begin(), band) << hz;
  }
}

TEST(VadCore, SilenceEndsTheHangOverAndTeachesNothing) {
  VadCore core;
  const test::Samples silence(160);
  // A core that has not been initialised gives no decision.
  EXPECT_EQ(vadCoreProcess(core, 16000, silence), VadDecision::None);
  vadCoreInit(core);
  EXPECT_FALSE(vadCoreSetMode(core, 4));
  EXPECT_EQ(vadCoreProcess(core, 32000, silence), VadDecision::None);
  EXPECT_EQ(vadCoreProcess(core, 8000, test::Samples(100)), VadDecision::None);
  // Two frames of hang-over cover exactly two silent frames; the third reports NoSpeech.
  core.hangOver = 2;
  for (const VadDecision expected : {VadDecision::Speech, VadDecision::Speech, VadDecision::NoSpeech}) {
    EXPECT_EQ(vadCoreProcess(core, 8000, silence), expected);
  }
  EXPECT_EQ(core.framesLearnt, 0U);
  for (const test::Samples& signal : test::extremeSignals()) {
    for (const size_t rate : {8000, 16000})
      EXPECT_EQ(std::ranges::count(decide(signal, 0, rate), VadDecision::None), 0);
  }
}

TEST(FeatureVad, AnySplitGivesTheDecisionsOfTheCore) {
  const test::Samples speech = test::shortSpeech();
  test::Samples emphasized = speech;
  // The halving truncates towards zero, and the first sample, with no predecessor, stays
  // unchanged.
  for (size_t i = 1; i < speech.size(); ++i) emphasized[i] = wrap16(speech[i] - speech[i - 1] / 2);
  const auto expected = decide(emphasized, 2);
  const auto vad = featureVadCreate(16000, 2);
  for (const size_t piece : {7, 100, 333}) {
    featureVadReset(*vad);
    for (size_t end = piece; end <= speech.size(); end += piece) {
      // A piece that completes frames returns the decision of the last one. A first piece of 333
      // completes two and gives expected[1]; one of 100 completes none and gives None.
      ASSERT_EQ(featureVadProcess(*vad, std::span(speech).subspan(end - piece, piece), 0.5F),
                end / 160 > (end - piece) / 160 ? expected[end / 160 - 1] : VadDecision::None);
    }
  }
}

}  // namespace
}  // namespace vrn
