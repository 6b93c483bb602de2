/*
 * Checks the FFT and recursive filters on 16-bit samples, with coefficients in 4096ths and a
 * stride that picks one channel of interleaved sound.
 */
#include "dsp/noise/audio_filters.h"

#include "support/front_end_checks.h"

namespace vrn {
namespace {

using test::Samples;

// Deviations are taken from 0, so rms() is the level and largest() the peak.
test::Deviation levelOf(const Samples& samples) {
  test::Deviation level;
  for (const int16_t sample : samples) level.add(sample, 0);
  return level;
}

TEST(FftFilter, EqualsDirectConvolutionOnOneChannel) {
  const Samples input = test::shortSpeech();
  std::mt19937 random(5);
  Samples taps(61);
  for (int16_t& tap : taps) tap = saturate16(std::normal_distribution<>(0, 9000)(random));
  for (const size_t stride : {1, 3}) {
    Samples output = input;
    fftFilterS16(output, output, taps, stride, false);
    // A peak of 32768 proves that the output clips, so the clamp below is put to use.
    EXPECT_EQ(levelOf(output).largest(), 32768);
    for (size_t t = 0; t < input.size(); ++t) {
      double sum = 0;
      for (size_t i = 0; i < taps.size() && i * stride <= t; ++i) sum += taps[i] / 4096.0 * input[t - i * stride];
      ASSERT_NEAR(output[t], t % stride ? input[t] : std::clamp(sum, -32768.0, 32767.0), 0.501);
    }
  }
}

TEST(FftFilter, NormalisingKeepsTheEnergyUpToThePeakLimit) {
  const Samples input = test::shortSpeech();
  Samples output(input.size());
  fftFilterS16(input, output, Samples{300, -200, 100}, 1, true);
  EXPECT_NEAR(levelOf(output).rms(), levelOf(input).rms(), 0.1);
  Samples loud(100, -30000);
  fftFilterS16(loud, loud, Samples{4096, -4096}, 1, true);
  // The filter leaves only the first sample, -30000. Keeping the energy of 100 such samples would
  // take a gain of 10, so the peak limit decides.
  EXPECT_EQ(loud[0], -32000);
}

TEST(IirFilter, RoundsAwayFromZeroAndSaturatesOnlyWhatItStores) {
  // Feedback is subtracted and uses values from before saturation: in the fourth case 60000 is
  // stored as 32767, yet the next output is half of 60000. In the first case 100.5 becomes 101 and
  // -50.5 becomes -51. Stride 0 changes nothing.
  const std::tuple<Samples, size_t, Samples, Samples> cases[] = {
      {{2048, 2048, 0}, 1, {100, 101, -202}, {50, 101, -51}},
      {{4096, 0, -2048}, 2, {100, 7, 0, 7, 0}, {100, 7, 50, 7, 25}},
      {{4096, 0, 4096, 0, 2048}, 1, {8, 0, 0, 0, 0}, {8, 0, 4, 0, -2}},
      {{8192, 0, -2048}, 1, {30000, 0}, {32767, 30000}},
      {{8192}, 1, {1, 2}, {2, 4}},
      {{8192}, 0, {1, 2}, {1, 2}},
  };
  for (auto [coefficients, stride, samples, expected] : cases) {
    iirFilterS16(samples, samples, coefficients, stride);
    EXPECT_EQ(samples, expected);
  }
}

TEST(IirFilter, VarianceSurvivesLongSignalsWithAnOffset) {
  const Samples identity{4096, 0, 0};
  EXPECT_EQ(iirFilterVarS16(Samples(100, 500), identity, 1), 0U);
  for (const int offset : {0, 3072, -3072}) {
    // 2^20 samples with a square of 2^22 sum to 2^42, far beyond 32 bits.
    Samples square(1 << 20);
    for (size_t i = 0; i < square.size(); ++i) square[i] = wrap16(offset + (i & 2 ? 2048 : -2048));
    EXPECT_NEAR(iirFilterVarS16(square, identity, 1), 2048 * 2048, 40000);
    if (offset == 0) {
      EXPECT_NEAR(iirFilterVarS16(square, identity, 2), 2048 * 1024, 20000);
    }
  }
}

}  // namespace
}  // namespace vrn
