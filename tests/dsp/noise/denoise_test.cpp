#include "dsp/noise/denoise.h"

#include "support/front_end_checks.h"

namespace vrn {
namespace {

using Spectrum = std::vector<float>;

Spectrum noiseFrame(std::mt19937& random, size_t bins = 257) {
  Spectrum power(bins);
  for (float& bin : power) bin = 1e4F * std::exponential_distribution<float>()(random);
  return power;
}

TEST(Denoise, KeepsAToneAndSuppressesTheNoiseWithoutAllocating) {
  for (const bool asrMode : {false, true}) {
    const auto d = denoiseCreateWithParams(16000, 24, 15, 1, asrMode, true);
    std::mt19937 random(1);
    const test::CountingHeap heap;
    double noiseGain = 0;
    for (int t = 0; t < 300; ++t) {
      Spectrum in = noiseFrame(random);
      if (t >= 250) in[60] += 1e10F;
      Spectrum out = in;
      const bool mayUpdate = denoiseGateFrame(*d, out);
      EXPECT_EQ(mayUpdate, t < 250);
      denoiseProcessFrame(*d, out, mayUpdate);
      for (size_t i = 0; i < 256; ++i) ASSERT_TRUE(out[i] <= in[i] && d->gains[i] >= d->minimumGain);
      EXPECT_EQ(out[256], in[256]);
      if (t >= 250) {
        EXPECT_GT(out[60], 0.2 * in[60]);
      } else if (t >= 200) {
        noiseGain += std::accumulate(out.begin(), out.end(), 0.0) / std::accumulate(in.begin(), in.end(), 0.0) / 50;
      }
    }
    EXPECT_LT(noiseGain, asrMode ? 0.35 : 0.15);
    EXPECT_EQ(heap.allocations(), 0U);
  }
}

TEST(Denoise, TheFirstUpdateGivesTheGainWorkedOutByHand) {
  const auto d = denoiseCreateWithParams(16000, 24, 15, 2, true, false);
  Spectrum power(257, 100);
  denoiseProcessFrame(*d, power, false);
  EXPECT_EQ(power[5], 100);
  denoiseProcessFrame(*d, power, true);
  const double gain = (1 / 11.0) * (1 / 11.0 + 0.7212 * 2);  // Gamma is 1/2, and zeta is at its floor in both passes.
  const double mean = (256 * gain + 1) / 257;
  const double share = 6 * mean / (1 + mean);
  EXPECT_NEAR(power[5], 100 * std::max(0.15, share * gain + (1 - share) * mean), 1e-3);
}

TEST(Denoise, RumbleIsCutOnlyOutsideAsrMode) {
  const auto d = denoiseCreateWithParams(16000, 24, 15, 1, false, false);
  const auto extraGain = [&] {
    Spectrum power(257, 10);
    power[3] = 1e6F;
    denoiseProcessFrame(*d, power, true);
    return power[3] / 1e6F / d->gains[3];
  };
  extraGain();
  EXPECT_FLOAT_EQ(extraGain(), 0.01F);
  denoiseSetAsrMode(*d, true);
  EXPECT_FLOAT_EQ(extraGain(), 1);
}

TEST(Denoise, EmptyBinsAndOddShapesStayFinite) {
  std::mt19937 random(2);
  for (const auto& [rate, windowMs, shiftMs] : {std::tuple(16000, 24.F, 1000.F), {0, 0.F, 0.F}, {96000, 1e6F, 1.F}}) {
    const auto d = denoiseCreateWithParams(rate, windowMs, shiftMs, 1, false, true);
    for (const size_t bins : {257, 257, 257, 5, 5, 1, 40000, 300, 300}) {
      Spectrum power = noiseFrame(random, bins);
      power[bins / 2] = 0;
      denoiseGateFrame(*d, power);
      denoiseProcessFrame(*d, power, true);
      EXPECT_EQ(power[bins / 2], 0);
      EXPECT_TRUE(std::isfinite(std::accumulate(power.begin(), power.end(), 0.0)));
      EXPECT_TRUE(std::isfinite(std::accumulate(d->noise, d->noise + d->noiseCount, 0.0)));
    }
  }
}

TEST(Denoise, OverlapAddRestoresTheSignalAlsoAfterAReset) {
  const auto d = denoiseCreateWithParams(16000, 24, 15, 1, true, false);
  const test::Samples speech = test::shortSpeech();
  denoiseOverlapAdd(*d);
  denoiseReset(*d, true);
  test::Samples restored;
  for (size_t t = 0; t < 90; ++t) {
    for (size_t i = 0; i < 384; ++i) d->frame[i] = d->window[i] * static_cast<float>(speech[240 * t + i]);
    denoiseOverlapAdd(*d);
    if (t % 3 == 2) std::ranges::copy(denoiseTakeSamples(*d), std::back_inserter(restored));
  }
  EXPECT_EQ(restored, test::Samples(speech.begin(), speech.begin() + 21600));
}

}  // namespace
}  // namespace vrn
