/*
 * Checks the real FFT, the normalised log-mel vectors and the running statistics against
 * double-precision versions. exactLogMel computes the bands of one frame, and the speech test
 * normalises them over a sliding span of frames to predict the extractor's output. Other tests
 * count the vectors released as samples arrive and at the end of input, since the extractor keeps
 * samples and statistics between calls. The last one feeds the statistics directly and compares
 * them with a plain queue of vectors.
 */
#include "dsp/features/feature_extractor.h"

#include <deque>
#include <numbers>

#include "dsp/reference.h"
#include "support/front_end_checks.h"

namespace vrn {
namespace {

constexpr int kRate = FeatureExtractor::kSampleRate;

TEST(RealFft, AgreesWithDoublePrecision) {
  std::mt19937 random(4);
  for (const size_t size : {4, 8, 64, 512}) {
    // The input is one value short and signal holds a zero there, so padding is checked too.
    std::vector<float> input(size - 1), power(size / 2 + 1);
    std::vector<std::complex<double>> signal(size);
    for (size_t i = 0; i < input.size(); ++i) signal[i] = input[i] = std::normal_distribution<float>()(random);
    realFftPowerSpectrum(*realFftCreate(size), input, power);
    const auto exact = test::exactSpectrum(signal);
    for (size_t k = 0; k < power.size(); ++k) EXPECT_NEAR(std::sqrt(power[k]), std::abs(exact[k]), 2e-5);
  }
}

std::vector<double> exactLogMel(const int16_t* samples) {
  std::vector<std::complex<double>> frame(512);
  // The difference needs the sample before, so this starts at 1; frame[0] stays 0, as the window
  // would make it.
  for (int i = 1; i < 400; ++i)
    frame[i] = (samples[i] - samples[i - 1]) * std::pow(std::sin(std::numbers::pi * i / 400), 2);
  const auto spectrum = test::exactSpectrum(frame);
  // Both pieces give 15 at bin 32, so the scale has no jump.
  const auto mel = [](int bin) { return bin < 32 ? bin * 15 / 32.0 : 15 + 27 * std::log(bin / 32.0) / std::log(6.4); };
  std::vector<double> bands(80);
  for (int bin = 0; bin < 256; ++bin) {
    const double place = 80 * mel(bin) / mel(255);
    for (int band = 0; band < 80; ++band) {
      // Neighbouring bands share a bin: place 10.25 gives 0.75 to band 10 and 0.25 to band 11.
      // Above 79 the last band takes a fixed 0.25. The power is read one bin higher, so
      // spectrum[0] enters no band.
      const double weight = band == 79 && place > 79 ? 0.25 : std::max(0.0, 1 - std::abs(place - band));
      bands[band] += weight * std::norm(spectrum[bin + 1]);
    }
  }
  for (double& band : bands) band = std::log(std::max(band, 1.0));
  return bands;
}

// Once the statistics are full, frame t is normalised by the 1500 frames up to t + 1, however the input is split.
TEST(FeatureExtractor, AgreesWithDoublePrecisionOnSpeech) {
  test::Samples speech = test::longSpeech();
  // The first 561 samples account for 4 vectors and each further 160 for one more: 4 + 1699 =
  // 1703.
  speech.resize(561 + 160 * 1699);
  std::vector<std::vector<double>> exact;
  for (size_t t = 0; t < 1700; ++t) exact.push_back(exactLogMel(&speech[160 * t]));
  FeatureExtractor extractor(false);
  const auto whole = extractor.computeFeatures(speech, kRate, true);
  const std::vector vectors(whole.begin(), whole.end());
  ASSERT_EQ(vectors.size(), 1703U);

  test::Deviation deviation;
  for (size_t t = 1500; t < 1699; t += 9) {
    for (size_t band = 0; band < 80; ++band) {
      double mean = 0;
      double square = 0;
      // Takes in one frame after t, which makes 1500 in all. Padding puts two vectors in front, so
      // frame t is found at t + 2.
      for (size_t u = t - 1498; u <= t + 1; ++u) {
        mean += exact[u][band] / 1500;
        square += exact[u][band] * exact[u][band] / 1500;
      }
      deviation.add(vectors[t + 2][band],
                    std::clamp((exact[t][band] - mean) / std::sqrt(square - mean * mean), -2.0, 3.0));
    }
  }
  EXPECT_LT(deviation.largest(), 0.002);

  extractor.reset(false);
  const test::CountingHeap heap;
  for (size_t i = 0, t = 0; i + 77 <= speech.size(); i += 77) {
    for (const LogMelVector& vector : extractor.computeFeatures(std::span(speech).subspan(i, 77), kRate, false)) {
      // The statistics start at size 80 and need 1420 more vectors to fill, so the early ones are
      // not compared.
      ASSERT_TRUE(t < 1425 || vector == vectors[t]) << t;
      ++t;
    }
  }
  EXPECT_EQ(heap.allocations(), 0U);
}

TEST(FeatureExtractor, PadsBothEndsAndHoldsOneVectorBack) {
  const test::Samples speech = test::shortSpeech();
  FeatureExtractor extractor(false);
  const auto count = [&](size_t samples, bool end) {
    return extractor.computeFeatures(std::span(speech).first(samples), kRate, end).size();
  };
  EXPECT_EQ(count(560, true), 0U);
  // The refused call must leave no trace, or the counts below would change.
  EXPECT_THROW(extractor.computeFeatures(speech, 8000, false), UnsupportedSampleRate);
  // The 560 samples are still held, and one more makes the 561 needed for the first two vectors.
  EXPECT_EQ(count(1, false), 2U);
  EXPECT_EQ(count(160, false), 1U);
  // With no samples, the unsupported rate is accepted and the end still releases two vectors.
  EXPECT_EQ(extractor.computeFeatures({}, 8000, true).size(), 2U);
  extractor.reset(true);
  EXPECT_EQ(count(561, true), 4U);
  EXPECT_EQ(extractor.statistics().size(), 83U);
}

TEST(FeatureExtractor, OnlySpeechEntersTheStatistics) {
  FeatureExtractor plain(false);
  // Silence is clamped to the lowest value and stays out of the statistics even with gating off.
  EXPECT_EQ(plain.computeFeatures(test::Samples(2000), kRate, false)[0][0], -2);
  EXPECT_EQ(plain.statistics().size(), 80U);
  FeatureExtractor gated(true);
  const size_t frames = gated.computeFeatures(test::shortSpeech(), kRate, false).size();
  EXPECT_GT(gated.statistics().size(), 80 + frames / 3);
  EXPECT_LT(gated.statistics().size(), 80 + frames * 9 / 10);
  for (const test::Samples& signal : test::extremeSignals()) {
    gated.reset(false);
    for (const LogMelVector& vector : gated.computeFeatures(signal, kRate, true)) {
      // NaN fails both comparisons, so it would be caught here too.
      ASSERT_TRUE(std::ranges::all_of(vector, [](float value) { return value >= -2 && value <= 3; }));
    }
  }
}

TEST(LogMelStatistics, TheLast1500VectorsPushThePriorOut) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> level(0, 20);
  LogMelStatistics statistics;
  std::deque<LogMelVector> kept;
  size_t updates = 0;
  for (int t = 0; t < 3400; ++t) {
    LogMelVector vector{};
    // Every tenth vector stays all zero and must be ignored. The other 3060 push out the prior and
    // replace the 1500 kept vectors about twice.
    if (t % 10 != 9) std::ranges::generate(vector, [&] { return level(random); });
    statistics.updateStatistics(vector);
    if (t % 10 == 9) continue;
    kept.push_back(vector);
    if (kept.size() > 1500) kept.pop_front();
    ASSERT_EQ(statistics.size(), std::min<size_t>(80 + ++updates, 1500));
  }
  statistics.computeMeanStd();
  LogMelVector probe{};
  std::ranges::generate(probe, [&] { return level(random); });
  const LogMelVector actual = statistics.normalizeFrame(probe);
  for (size_t i = 0; i < kLogMelBands; ++i) {
    double sum = 0, sumOfSquares = 0;
    for (const LogMelVector& vector : kept) {
      sum += vector[i];
      sumOfSquares += double{vector[i]} * vector[i];
    }
    const double mean = sum / 1500, deviation = std::sqrt(sumOfSquares / 1500 - mean * mean);
    EXPECT_NEAR(actual[i], std::clamp((probe[i] - mean) / deviation, -2.0, 3.0), 1e-3) << i;
  }
}

}  // namespace
}  // namespace vrn
