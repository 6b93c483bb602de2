/*
 * These tests feed synthetic log energies of known level to an SnrEstimator and compare its
 * figures with closed-form values. Frames go in through snrUpdateFilters in rising order, and
 * segment queries then read the history kept in the estimator. What a query can answer therefore
 * depends on which frames were fed before it.
 */
#include "dsp/noise/snr.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vrn {
namespace {

// 30 dB for 400 frames, which wraps the history, and then 50 dB up to frame 549.
void feedStep(SnrEstimator& e, float unitsPerDb, float zero = 0) {
  for (uint32_t t = 0; t < 550; ++t) {
    // ASSERT_EQ needs a function that returns void, and a failure leaves only this helper, not the
    // calling test.
    ASSERT_EQ(snrUpdateFilters(e, t, zero + unitsPerDb * (t < 400 ? 30.0F : 50.0F)), SnrCode::Ok);
  }
}

TEST(Snr, MeasuresAKnownStepInEveryScaleAndMethod) {
  // A level is fed as zero + unitsPerDb * dB, so 30 dB in the Mfcc scale is 7175 + 175 * 30 =
  // 12425. The -900 of ModFeature is cancelled by the offset of 900 set below.
  const struct {
    SnrFeatureType type;
    float unitsPerDb, zero;
  } scales[] = {{SnrFeatureType::Mfcc, 175, 7175},
                {SnrFeatureType::Fbank, 235.785F, 0},
                {SnrFeatureType::Pmvdr, 256, 0},
                {SnrFeatureType::ModFeature, 235.785F, -900}};
  for (const auto& [type, unitsPerDb, zero] : scales) {
    for (const float method : {0.0F, 1.0F}) {
      const auto e = snrCreate(type, SnrMethod::LevelAtEnd, 15);
      ASSERT_EQ(snrSetParam(*e, SnrParam::Method, method), SnrCode::Ok);
      EXPECT_EQ(snrSetParam(*e, SnrParam::LogEnergyOffset, 900),
                type == SnrFeatureType::ModFeature ? SnrCode::Ok : SnrCode::NotForFeatureType);
      feedStep(*e, unitsPerDb, zero);
      float snr = 0;
      float noise = 0;
      ASSERT_EQ(snrComputeSegment(*e, 549, 402, 549, &snr), SnrCode::Ok);
      snrGetResult(*e, SnrResult::NoiseDb, noise);
      // Method 0 smooths the level: after the 150 loud frames it has covered 1 - (100/103)^150,
      // about 0.988, of the step. Noise power is 10^3 and signal power 10^5, so the ratio without
      // the noise is 99 times that share.
      const double risen = method == 0 ? 1 - std::pow(100.0 / 103, 150) : 1;
      EXPECT_NEAR(snr, 10 * std::log10(99 * risen), 0.01);
      EXPECT_NEAR(noise, 30, 0.01);
      EXPECT_NEAR(e->spreadDb, method == 0 ? 10 : 0, 0.01);
      EXPECT_TRUE(snrPassesThreshold(e.get(), 19));
      EXPECT_FALSE(snrPassesThreshold(e.get(), 21));
    }
  }
}

TEST(Snr, SegmentsWithoutDataAreUnknown) {
  const auto e = snrCreate(SnrFeatureType::Pmvdr, SnrMethod::MeanPower, 15);
  EXPECT_EQ(snrComputeSegment(*e, 20, 0, 20), SnrCode::NoData);
  feedStep(*e, 256);
  // In turn: a begin that has left the history, an end after the newest frame, an empty segment,
  // and the extremes of the type.
  for (const auto& [begin, end] : {std::pair(300, 549), {500, 560}, {549, 549}, {INT32_MIN, INT32_MAX}}) {
    float snr = 0;
    EXPECT_EQ(snrComputeSegment(*e, 549, begin, end, &snr), SnrCode::NoData);
    EXPECT_EQ(snr, 1024);
  }
  EXPECT_EQ(snrComputeSegment(*e, 549, 546, 549), SnrCode::Ok);
  EXPECT_EQ(e->spreadDb, 10) << "one value has no spread";
}

TEST(Snr, ParametersAreLimitedAndExtremesAreSafe) {
  EXPECT_FALSE(snrCreate(SnrFeatureType::Pmvdr, SnrMethod::MeanPower, 0));
  const auto e = snrCreate(SnrFeatureType::Pmvdr, SnrMethod::MeanPower, 15);
  EXPECT_EQ(std::tuple(e->backoffFrames, e->subSampleFrames, e->historyLength), std::tuple(6U, 3U, 70U));
  // The bound 3150 is 70 history values * 3 frames * 15. A reserved parameter has no bound, so
  // limit keeps its -1.
  const std::tuple<SnrParam, float, SnrCode, float> refused[] = {
      {SnrParam::NoiseDecay, -1, SnrCode::BelowLimit, 0},
      {SnrParam::WordBeginBackoff, 4000, SnrCode::AboveLimit, 3150},
      {SnrParam::EnergySubSample, 14, SnrCode::BelowLimit, 15},
      {SnrParam::EnergyHistoryLength, 20001, SnrCode::AboveLimit, 20000},
      {SnrParam::Reserved, 1, SnrCode::ReservedParam, -1}};
  for (const auto& [param, value, code, bound] : refused) {
    float limit = -1;
    float kept = 0;
    EXPECT_EQ(snrSetParam(*e, param, value, &limit), code);
    EXPECT_EQ(limit, bound);
    snrGetParam(*e, param, kept);
    EXPECT_NE(kept, value);
  }
  ASSERT_EQ(snrSetParam(*e, SnrParam::EnergyHistoryLength, 15), SnrCode::Ok);
  EXPECT_EQ(e->historyLength, 1U);
  // 32767 / 256 is almost 128 dB, yet the level expected is that of 126 dB.
  snrUpdateFilters(*e, 0, INT16_MAX);
  EXPECT_FLOAT_EQ(e->signalLevel, std::pow(10.0, 12.6));
  snrSetParam(*e, SnrParam::FeatureType, 1.5);
  EXPECT_EQ(snrUpdateFilters(*e, 1, 0), SnrCode::UnknownFeatureType);
}

}  // namespace
}  // namespace vrn
