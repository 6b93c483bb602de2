/*
 * Exercises the noise suppressor on power spectra, and its overlap-add on samples. The gate can
 * first decide whether a frame may teach the noise estimate; processing takes that answer, updates
 * the estimate if allowed, and scales the bins in place. What was learnt stays in the denoiser
 * from frame to frame, so several tests run long streams, some past 65536 frames, where 16-bit
 * counts run over. A double-precision model of the same rules supplies expected output and noise.
 */
#include "dsp/noise/denoise.h"

#include "support/front_end_checks.h"

namespace vrn {
namespace {

using Spectrum = std::vector<float>;

// Power of Gaussian noise is exponentially distributed, here with a mean of 10000. 257 bins belong
// to a 512-point FFT with both ends.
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
      // The tone is a million times the mean noise and starts after 250 frames of learning; from
      // then on the gate must refuse updates.
      if (t >= 250) in[60] += 1e10F;
      Spectrum out = in;
      const bool mayUpdate = denoiseGateFrame(*d, out);
      EXPECT_EQ(mayUpdate, t < 250);
      denoiseProcessFrame(*d, out, mayUpdate);
      for (size_t i = 0; i < 256; ++i) ASSERT_TRUE(out[i] <= in[i] && d->gains[i] >= d->minimumGain);
      // The last bin passes through without a gain.
      EXPECT_EQ(out[256], in[256]);
      if (t >= 250) {
        EXPECT_GT(out[60], 0.2 * in[60]);
      } else if (t >= 200) {
        // Averages over frames 200 to 249, hence the 50.
        noiseGain += std::accumulate(out.begin(), out.end(), 0.0) / std::accumulate(in.begin(), in.end(), 0.0) / 50;
      }
    }
    EXPECT_LT(noiseGain, asrMode ? 0.35 : 0.15);
    EXPECT_EQ(heap.allocations(), 0U);
  }
}

// The noise tracking and the gain rule in double precision, for the ASR profile (no rumble rule) with the noise
// estimate restarting its minimum search every three updates.
class DoubleDenoiser {
 public:
  // Gains start at 1. The last bin's gain is never computed, so it enters the mean of the gains as
  // 1.
  explicit DoubleDenoiser(size_t bins) : s_(bins), smin_(bins), stmp_(bins), n_(bins), p_(bins), g_(bins, 1) {}

  // The order matters: tracking uses the noise and gains of the frame before, the new gains use
  // the new noise, and p_ keeps the scaled power for the next frame.
  void process(std::vector<double>& y, bool update) {
    const size_t h = y.size() - 1;
    if (update && t_ == 0) {
      s_ = smin_ = stmp_ = n_ = y;
      t_ = 1;
    } else if (update) {
      // The weight of a new frame falls from 1 to 1/50 and then stays, so early frames count as in
      // a plain mean and later ones are slowly forgotten.
      const double d = 1.0 / std::min(50, t_);
      for (size_t i = 0; i < h; ++i) {
        s_[i] = 0.6 * s_[i] + 0.4 * (0.2 * std::max(0.0, y[i] - n_[i]) + 0.8 * g_[i] * y[i]);
        // stmp_ holds the minimum since the last restart. At a restart smin_ has to take it before
        // the next line overwrites it; this is how the minimum can rise again once old low values
        // are out of the window.
        smin_[i] = std::min(t_ % 3 == 0 ? stmp_[i] : smin_[i], s_[i]);
        stmp_[i] = t_ % 3 == 0 ? s_[i] : std::min(stmp_[i], s_[i]);
        // At its minimum, the smoothed power gives a = 1 - d and the noise follows the input. Far
        // above the minimum, a nears 1 and the noise stands still, so a tone is hardly learnt.
        const double a = (1 - smin_[i] / s_[i]) * d + (1 - d);
        n_[i] = (1 - a) * y[i] + a * n_[i];
      }
      ++t_;
    }
    // Before the first update there is no noise to compare with, and the frame stays as it is.
    if (t_ == 0) return;
    const auto limited = [](double zeta) { return std::clamp(zeta, 0.1, 1000.0); };
    for (size_t i = 0; i < h; ++i) {
      const double noise = std::max(1.0, n_[i]) * 1.5, gamma = y[i] / noise;
      // The first pass estimates the wanted signal from the previous output. The second repeats
      // the rule with the gain just found, since g1 * gamma is output power over noise.
      const double xi1 = limited(0.97 * p_[i] / noise + 0.03 * std::max(0.0, gamma - 1)), w1 = xi1 / (1 + xi1);
      const double g1 = w1 * (w1 + 0.7212 / gamma);
      const double xi2 = limited(0.97 * g1 * gamma + 0.03 * std::max(0.0, gamma - 1)), w2 = xi2 / (1 + xi2);
      g_[i] = w2 * (w2 + 0.7212 / gamma);
    }
    // A mean gain of 0.2 or more gives mu = 1.2 / 1.2 = 1, and the gains stand. A mean of 0.1
    // gives 0.545 and pulls them towards the mean, which evens out stray peaks in frames of noise.
    const double lambda = std::min(0.2, std::accumulate(g_.begin(), g_.end(), 0.0) / static_cast<double>(h + 1));
    const double mu = 6 * lambda / (1 + lambda);
    for (size_t i = 0; i < h; ++i) {
      g_[i] = std::min(1.0, std::max(0.15, mu * std::min(1.0, g_[i]) + (1 - mu) * lambda));
      y[i] *= g_[i];
    }
    p_ = y;
  }

  const std::vector<double>& noise() const { return n_; }

 private:
  int t_ = 0;
  std::vector<double> s_, smin_, stmp_, n_, p_, g_;
};

TEST(Denoise, FollowsADoublePrecisionModelOverManyWindows) {
  DenoiseParams params{};
  denoiseParamsInit(params, 16000, 24, 15, 1.5F, true, false);
  // 45 ms are three shifts of 15 ms, matching the model's restart at every third update, as the
  // factor 1.5 above matches its noise.
  params.mcraWindowMs = 45;
  const auto d = denoiseCreate(params);
  DoubleDenoiser model(257);
  std::mt19937 random(5);
  test::Deviation output, noise;
  for (int t = 0; t < 60; ++t) {
    Spectrum power = noiseFrame(random);
    for (size_t i = 20; i < 30; ++i) power[i] *= t % 7 < 3 ? 50.0F : 1.0F;  // A tone that comes and goes.
    std::vector<double> expected(power.begin(), power.end());
    // Frames without an update still have to get gains from the noise learnt so far.
    const bool update = t % 5 != 4;
    denoiseProcessFrame(*d, power, update);
    model.process(expected, update);
    for (size_t i = 0; i < 257; ++i) {
      output.add(power[i] / expected[i], 1);
      noise.add(d->noise[i] / model.noise()[i], 1);
    }
  }
  EXPECT_LT(output.rms(), 1e-4);
  EXPECT_LT(noise.rms(), 1e-4);
}

// The update count is stored in 16 bits; a stream longer than that must not learn the noise afresh from the frame
// that falls where the count runs over.
TEST(Denoise, ALongStreamKeepsWhatItLearntWhereItsCountRunsOver) {
  const auto d = denoiseCreateWithParams(16000, 24, 15, 1, true, false);
  std::mt19937 random(1);
  // Feeds noise, adds the tone in the last five frames only, and returns the smallest gain the
  // tone got. Learning the noise afresh from such a frame would make the tone count as noise and
  // its gain collapse.
  const auto toneGainAt = [&](int first, int last) {
    double least = 1;
    for (int t = first; t < last; ++t) {
      Spectrum in = noiseFrame(random);
      const bool tone = t >= last - 5;
      if (tone) in[60] += 1e10F;
      Spectrum out = in;
      denoiseProcessFrame(*d, out, true);
      if (tone) least = std::min(least, static_cast<double>(out[60] / in[60]));
    }
    return least;
  };
  const double early = toneGainAt(0, 1000);
  EXPECT_GT(early, 0.2);
  // The tone falls on frames 65534 to 65538, on both sides of the run-over.
  const double atTheRunOver = toneGainAt(1000, 65536 + 3);
  EXPECT_GT(atTheRunOver, 0.2);
  // Past 50, the weight of new frames stays at its lowest. The remainder below shows that the
  // minimum search keeps its rhythm, as if the count had gone on.
  EXPECT_GT(d->updateCount, 50);
  EXPECT_EQ(d->updateCount % d->mcraWindowFrames, (65536 + 3) % d->mcraWindowFrames);
}

// Where the count runs over, the noise estimate must go on averaging over as many frames as before, whatever the
// tracking window: its spread across the bins of stationary noise stays where it was.
TEST(Denoise, TheNoiseMeanKeepsItsLengthWhereTheCountRunsOver) {
  for (const float windowFrames : {1.0F, 65535.0F}) {
    SCOPED_TRACE(windowFrames);
    DenoiseParams params{};
    denoiseParamsInit(params, 16000, 24, 15, 1, true, false);
    params.mcraWindowMs = windowFrames * 15;
    const auto d = denoiseCreate(params);
    std::mt19937 random(1);
    // Standard deviation over mean across the bins: the fewer frames the estimate averages, the
    // wider it spreads.
    const auto spread = [&] {
      const std::span<const float> noise(d->noise, 256);
      const double mean = std::accumulate(noise.begin(), noise.end(), 0.0) / 256;
      double squares = 0;
      for (const float bin : noise) squares += (bin - mean) * (bin - mean);
      return std::sqrt(squares / 256) / mean;
    };
    double before = 0;
    for (int t = 0; t < 65536 + 20; ++t) {
      Spectrum in = noiseFrame(random);
      denoiseProcessFrame(*d, in, true);
      if (t == 65530) before = spread();
    }
    EXPECT_LT(spread(), 1.25 * before);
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
  // The gain is about 0.139, the mean 0.143 and the share 0.749. Their blend, 0.140, lies below
  // the floor, so 0.15 decides and the power becomes 15.
  EXPECT_NEAR(power[5], 100 * std::max(0.15, share * gain + (1 - share) * mean), 1e-3);
}

TEST(Denoise, RumbleIsCutOnlyOutsideAsrMode) {
  const auto d = denoiseCreateWithParams(16000, 24, 15, 1, false, false);
  // Dividing by the stored gain leaves what is applied on top of it. Bin 3 lies near 94 Hz.
  const auto extraGain = [&] {
    Spectrum power(257, 10);
    power[3] = 1e6F;
    denoiseProcessFrame(*d, power, true);
    return power[3] / 1e6F / d->gains[3];
  };
  // This first call only teaches the noise estimate; its result is not used.
  extraGain();
  EXPECT_FLOAT_EQ(extraGain(), 0.01F);
  denoiseSetAsrMode(*d, true);
  EXPECT_FLOAT_EQ(extraGain(), 1);
}

TEST(Denoise, EmptyBinsAndOddShapesStayFinite) {
  std::mt19937 random(2);
  for (const auto& [rate, windowMs, shiftMs] : {std::tuple(16000, 24.F, 1000.F), {0, 0.F, 0.F}, {96000, 1e6F, 1.F}}) {
    const auto d = denoiseCreateWithParams(rate, windowMs, shiftMs, 1, false, true);
    // The bin count shrinks to 1 and grows to 40000 between calls, so state from one size must not
    // be misread at another. Repeated sizes also reach the steps after the first.
    for (const size_t bins : {257, 257, 257, 5, 5, 1, 40000, 300, 300}) {
      Spectrum power = noiseFrame(random, bins);
      // Zero power makes gamma 0 and 0.7212 / gamma infinite in the gain rule; the output must
      // still be 0 and not NaN.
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
  // Moves the overlap-add on before the reset, which has to bring it back to the start for the
  // samples to line up.
  denoiseOverlapAdd(*d);
  denoiseReset(*d, true);
  test::Samples restored;
  for (size_t t = 0; t < 90; ++t) {
    for (size_t i = 0; i < 384; ++i) d->frame[i] = d->window[i] * static_cast<float>(speech[240 * t + i]);
    denoiseOverlapAdd(*d);
    // Samples are taken only at every third frame, so three shifts of 240 have to queue up. 90
    // frames give 21600 samples in all.
    if (t % 3 == 2) std::ranges::copy(denoiseTakeSamples(*d), std::back_inserter(restored));
  }
  EXPECT_EQ(restored, test::Samples(speech.begin(), speech.begin() + 21600));
}

// The warm-up comes once, at the start: a loud frame is kept from teaching the noise estimate also where the gate's
// 16-bit frame count runs over, hours into a stream.
TEST(Denoise, TheGateWarmsUpOnlyOnce) {
  const auto d = denoiseCreateWithParams(16000, 24, 15, 1, true, true);
  denoiseSetWarmup(*d, 150);
  std::mt19937 random(1);
  int loudFramesLetThrough = 0;
  for (int t = 0; t < 65536 + 20; ++t) {
    Spectrum power = noiseFrame(random);
    // The last 40 frames are loud, 20 on each side of the run-over. The warm-up lasts only 10
    // frames, and if it began again at 65536, loud frames would be let through.
    const bool loud = t >= 65536 - 20;
    if (loud) std::ranges::for_each(power, [](float& bin) { bin *= 1e5F; });
    const bool letThrough = denoiseGateFrame(*d, power);
    loudFramesLetThrough += static_cast<int>(loud && letThrough);
  }
  EXPECT_EQ(loudFramesLetThrough, 0);
}

TEST(Denoise, SettersLimitTheFactorAndCountTheWarmUpInFrames) {
  const auto d = denoiseCreateWithParams(16000, 24, 15, 1, false, true);
  for (const auto& [factor, stored] : {std::pair{2.5F, 2.5F}, {0.001F, 0.01F}, {9.0F, 5.0F}}) {
    denoiseSetOverEstimation(*d, factor);
    EXPECT_FLOAT_EQ(d->params->overEstimation, stored);
  }
  // Whole shifts of 15 ms are counted, rounded down: 37 ms give 2 frames, while the milliseconds
  // are stored as given.
  for (const auto& [ms, frames] : {std::pair{300.0F, 20}, {37.0F, 2}, {0.0F, 0}}) {
    denoiseSetWarmup(*d, ms);
    EXPECT_FLOAT_EQ(d->warmUpMs, ms);
    EXPECT_EQ(d->warmUpFrames, frames) << ms;
  }
}

}  // namespace
}  // namespace vrn
