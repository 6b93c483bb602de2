// What enrollment does to recordings: A-weighting, levels, hashes, noisy copies, speech bounds and clipping.
#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "enroll/a_weighting.h"
#include "enroll/noise_mixing.h"
#include "enroll/speech_bounds.h"
#include "enroll/wave_level.h"
#include "support/console_capture.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;

std::vector<int16_t> sine(double hz, double amplitude, size_t count, uint32_t rate = 16000) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    out[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / rate)));
  }
  return out;
}

std::vector<int16_t> noise(size_t count, double amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> normal(0, amplitude);
  std::vector<int16_t> out(count);
  for (int16_t& s : out) s = static_cast<int16_t>(std::clamp(std::lround(normal(random)), -32768L, 32767L));
  return out;
}

double rmsDb(std::span<const int16_t> samples) {
  double sum = 0;
  for (const int16_t s : samples) sum += static_cast<double>(s) * s;
  return 10 * std::log10(sum / static_cast<double>(samples.size()));
}

// The published analogue curve (IEC 61672), in dB: its poles at 20.6 Hz (twice), 107.7 Hz, 737.9 Hz and 12194 Hz
// (twice), and +2.0 dB that brings 1 kHz to 0.
double aWeightingCurveDb(double hz) {
  const double f2 = hz * hz;
  const auto pole = [&](double p) { return f2 + p * p; };
  const double ra = 12194.217 * 12194.217 * f2 * f2 /
                    (pole(20.598997) * std::sqrt(pole(107.65265) * pole(737.86223)) * pole(12194.217));
  return 20 * std::log10(ra) + 2.0;
}

// The gain in dB of the sections at a frequency: their transfer function on the unit circle.
double aWeightingResponseDb(std::span<const Biquad> sections, uint32_t rate, double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2 * std::numbers::pi * hz / rate);
  const std::complex<double> z2 = z1 * z1;
  std::complex<double> h = 1;
  for (const Biquad& q : sections) h *= (q.b0 + q.b1 * z1 + q.b2 * z2) / (1.0 + q.a1 * z1 + q.a2 * z2);
  return 20 * std::log10(std::abs(h));
}

TEST(AWeighting, FollowsThePublishedCurveAtEveryRateAndThroughTheSamples) {
  // The published table: 0 dB at 1 kHz, -19.1 dB at 100 Hz, -8.6 dB at 250 Hz, +1.2 dB at 2 kHz, -34.6 dB at 40 Hz.
  EXPECT_NEAR(aWeightingCurveDb(1000), 0.0, 0.01);
  EXPECT_NEAR(aWeightingCurveDb(100), -19.1, 0.05);
  EXPECT_NEAR(aWeightingCurveDb(250), -8.6, 0.1);
  EXPECT_NEAR(aWeightingCurveDb(2000), 1.2, 0.05);
  EXPECT_NEAR(aWeightingCurveDb(40), -34.6, 0.1);
  for (const uint32_t rate : {8000U, 16000U, 48000U}) {
    const auto sections = aWeightingSections(rate);
    ASSERT_TRUE(sections) << rate;
    EXPECT_NEAR(aWeightingResponseDb(*sections, rate, 1000), 0.0, 1e-9) << rate;
    // The bilinear transform gives at f what the curve gives at (rate / pi) tan(pi f / rate), scaled to 0 dB at
    // 1 kHz: exact at low frequencies, bent towards half the rate.
    const auto warped = [&](double hz) { return rate / std::numbers::pi * std::tan(std::numbers::pi * hz / rate); };
    for (const double hz : {40.0, 100.0, 250.0, 1000.0, 2000.0, rate / 4.0}) {
      EXPECT_NEAR(aWeightingResponseDb(*sections, rate, hz),
                  aWeightingCurveDb(warped(hz)) - aWeightingCurveDb(warped(1000)), 1e-6)
          << rate << " " << hz;
    }
  }
  // At the rates of tasks the bend leaves 100 Hz at the published value.
  for (const uint32_t rate : {16000U, 48000U}) {
    EXPECT_NEAR(aWeightingResponseDb(*aWeightingSections(rate), rate, 100), -19.1, 0.1) << rate;
  }

  // Through the samples: a steady tone comes out weighted by the curve.
  for (const double hz : {100.0, 1000.0}) {
    const std::vector<int16_t> tone = sine(hz, 10000, 32000);
    const std::optional<Vector<int16_t>> weighted = filterdba(tone, 16000, 1);
    ASSERT_TRUE(weighted);
    const std::span<const int16_t> settled = std::span<const int16_t>(*weighted).subspan(8000);
    EXPECT_NEAR(rmsDb(settled) - rmsDb(std::span(tone).subspan(8000)), aWeightingCurveDb(hz), 0.05) << hz;
  }
  const int16_t few[3] = {1, 2, 3};
  EXPECT_FALSE(filterdba(few, 4000, 1));
  EXPECT_FALSE(filterdba(few, 16000, 2));
}

TEST(AWeighting, SamplesRoundToTheNearestWithHalvesAwayFromZeroAndSaturate) {
  // The largest double below a half must not be pushed up to the next sample by adding the half.
  const double belowHalf = std::nextafter(0.5, 0.0);
  const struct {
    double value;
    int16_t sample;
  } cases[] = {
      {belowHalf, 0},     {-belowHalf, 0},   {0.5, 1},         {-0.5, -1},
      {1.5, 2},           {-2.5, -3},        {32767.4, 32767}, {32767.5, INT16_MAX},
      {-32768.4, -32768}, {-1e9, INT16_MIN}, {1e9, INT16_MAX}, {std::nan(""), INT16_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(roundToSample(c.value), c.sample) << c.value;
}

TEST(WaveLevel, NormalisingReachesTheTargetSaturatesAndLeavesSilenceAlone) {
  std::vector<int16_t> samples = sine(440, 1000, 16000);
  WaveRecord wave{static_cast<uint32_t>(samples.size()), samples.data(), 0, nullptr};
  ASSERT_EQ(waveNormalizeLevel(wave, 60.0F, 0, wave.sampleCount, 0.0F, 1, true), kAdaptOk);
  EXPECT_NEAR(waveLevelDb(samples), 60.0, 0.01);

  // Far beyond full scale every sample saturates, none wraps round.
  const std::vector<int16_t> before = samples;
  ASSERT_EQ(waveNormalizeLevel(wave, 120.0F, 0, wave.sampleCount, 0.0F, 1, true), kAdaptOk);
  EXPECT_EQ(*std::ranges::max_element(samples), 32767);
  EXPECT_EQ(*std::ranges::min_element(samples), -32768);
  for (size_t i = 0; i < samples.size(); ++i) {
    EXPECT_EQ(samples[i] > 0, before[i] > 0);
    EXPECT_EQ(samples[i] < 0, before[i] < 0);
  }

  std::vector<int16_t> silence(100, 0);
  WaveRecord quiet{100, silence.data(), 0, nullptr};
  EXPECT_EQ(waveNormalizeLevel(quiet, 60.0F, 0, 100, 0.0F, 1, true), kAdaptOk);
  EXPECT_EQ(silence, std::vector<int16_t>(100, 0));
  EXPECT_EQ(waveNormalizeLevel(quiet, 60.0F, 50, 51, 0.0F, 1, true), kAdaptMissing);
  EXPECT_EQ(waveNormalizeLevel(quiet, 60.0F, 0, 100, 0.0F, 0, true), kAdaptMissing);
}

TEST(WaveHash, DependsOnEverySampleAndTheSeedAndOnNothingElse) {
  std::vector<int16_t> samples = noise(4000, 3000, 1);
  Vector<uint32_t> a;
  Vector<uint32_t> b;
  ASSERT_EQ(getWaveHash(samples.data(), 4000, 7, 5, a), kAdaptOk);
  ASSERT_EQ(getWaveHash(samples.data(), 4000, 7, 5, b), kAdaptOk);
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 5u);
  for (const uint32_t value : a) EXPECT_LT(value, 1U << 31);
  EXPECT_EQ(std::set<uint32_t>(a.begin(), a.end()).size(), 5u);
  ASSERT_EQ(getWaveHash(samples.data(), 4000, 8, 5, b), kAdaptOk);
  EXPECT_NE(a, b);
  samples[3999] ^= 1;
  ASSERT_EQ(getWaveHash(samples.data(), 4000, 7, 5, b), kAdaptOk);
  EXPECT_NE(a, b);
  EXPECT_EQ(getWaveHash(samples.data(), 4000, 7, 0, b), kAdaptMissing);
  EXPECT_EQ(getWaveHash(nullptr, 4000, 7, 1, b), kAdaptMissing);
}

// The speech lies in [4000, 12000) of 16000 samples.
std::vector<int16_t> speechInNoise(double speechAmplitude) {
  std::vector<int16_t> samples = noise(16000, 30, 3);
  const std::vector<int16_t> tone = sine(700, speechAmplitude, 8000);
  for (size_t i = 0; i < tone.size(); ++i) samples[4000 + i] = static_cast<int16_t>(samples[4000 + i] + tone[i]);
  return samples;
}

std::vector<int16_t> difference(std::span<const int16_t> a, std::span<const int16_t> b) {
  std::vector<int16_t> out(a.size());
  for (size_t i = 0; i < a.size(); ++i) out[i] = static_cast<int16_t>(a[i] - b[i]);
  return out;
}

// The A-weighted ratio in dB of the speech to the noise over the span, at 16 kHz.
double weightedSnrDb(std::span<const int16_t> clean, std::span<const int16_t> noise, SpeechSpan span) {
  const auto weightedDb = [&](std::span<const int16_t> samples) {
    const std::optional<Vector<int16_t>> weighted = filterdba(samples.first(span.end), 16000, 1);
    return rmsDb(std::span<const int16_t>(*weighted).subspan(span.begin));
  };
  return weightedDb(clean) - weightedDb(noise);
}

TEST(NoiseMixing, ACopyHasTheRatioAskedOverTheSpeechAndTheSameCopyEveryTime) {
  ConsoleCapture console;
  const std::vector<int16_t> speech = speechInNoise(6000);
  const std::vector<int16_t> hum = noise(5000, 2000, 9);  // Shorter than the recording: it is repeated.
  const std::optional<Vector<int16_t>> weightedHum = filterdba(hum, 16000, 1);
  uint16_t begins[1] = {25};
  uint16_t ends[1] = {75};
  int16_t ids[1] = {0};
  int32_t scores[1] = {0};
  const AdaptSeg span{1, begins, ends, ids, scores};  // Frames of 160 samples.
  for (const int32_t levelQ10 : {0, 5 * 1024, 20 * 1024 + 512}) {
    Vector<int16_t> noisy;
    ASSERT_EQ(noisyWav(nullptr, speech, hum, *weightedHum, levelQ10, -1, 16000, 160, &span, noisy), kAdaptOk);
    const std::vector<int16_t> added = difference(noisy, speech);
    EXPECT_NEAR(weightedSnrDb(speech, added, {4000, 12000}), levelQ10 / 1024.0, 0.5) << levelQ10;
    Vector<int16_t> again;
    ASSERT_EQ(noisyWav(nullptr, speech, hum, *weightedHum, levelQ10, -1, 16000, 160, &span, again), kAdaptOk);
    EXPECT_EQ(noisy, again);
  }
  Vector<int16_t> noisy;
  EXPECT_EQ(noisyWav(nullptr, speech, {}, {}, 0, -1, 16000, 160, &span, noisy), kAdaptMissing);

  // Segments are as long as the recording, cut from the repeated noise, and the same for the same recording.
  Vector<Vector<int16_t>> segments;
  ASSERT_EQ(pickNoiseSegments(nullptr, hum, speech, 4096, 3, segments), kAdaptOk);
  ASSERT_EQ(segments.size(), 3u);
  for (const Vector<int16_t>& segment : segments) {
    ASSERT_EQ(segment.size(), speech.size());
    const auto start = std::ranges::search(hum, std::span(segment).first(100));
    ASSERT_FALSE(start.empty());
    const auto offset = static_cast<size_t>(start.begin() - hum.begin());
    for (size_t i = 0; i < segment.size(); i += 997) EXPECT_EQ(segment[i], hum[(offset + i) % hum.size()]);
  }
  Vector<Vector<int16_t>> again;
  ASSERT_EQ(pickNoiseSegments(nullptr, hum, speech, 4096, 3, again), kAdaptOk);
  EXPECT_EQ(segments, again);

  // In a room: the reverberant speech keeps its energy, and the noises stand the level below it.
  const int16_t speechRoom[4] = {4096, 0, 1200, 600};
  const int16_t noiseRoom[3] = {4096, 2000, 1000};
  const std::span<const int16_t> rooms[2] = {noiseRoom, noiseRoom};
  const std::optional<Vector<int16_t>> dry =
      addNoiseAndReverb(speech, 16000, segments, 0, 10.0F, {4000, 12000}, speechRoom, {});
  ASSERT_TRUE(dry);
  EXPECT_NEAR(rmsDb(*dry), rmsDb(speech), 0.1);
  const std::optional<Vector<int16_t>> wet =
      addNoiseAndReverb(speech, 16000, segments, 2, 10.0F, {4000, 12000}, speechRoom, rooms);
  ASSERT_TRUE(wet);
  EXPECT_NEAR(weightedSnrDb(*dry, difference(*wet, *dry), {4000, 12000}), 10.0, 0.5);
  EXPECT_FALSE(addNoiseAndReverb(speech, 16000, segments, 4, 10.0F, {4000, 12000}, speechRoom, rooms));
}

// The best run by direct sums over every run, as the definition says.
std::pair<uint32_t, uint32_t> bruteBounds(std::span<const int16_t> samples, size_t frame, size_t shortest,
                                          size_t longest, double ratioDb) {
  const size_t frames = samples.size() / frame;
  std::vector<double> power(frames);
  for (size_t f = 0; f < frames; ++f) {
    double sum = 0;
    for (size_t i = 0; i < frame; ++i) sum += static_cast<double>(samples[f * frame + i]) * samples[f * frame + i];
    power[f] = std::max(sum / frame, 1.0);
  }
  double best = 0;
  std::pair<uint32_t, uint32_t> bounds{0, static_cast<uint32_t>(samples.size() - 1)};
  for (size_t a = 0; a < frames; ++a) {
    for (size_t b = a + shortest; b <= std::min(frames, a + longest); ++b) {
      double in = 0;
      double out = 0;
      for (size_t f = 0; f < frames; ++f) (f >= a && f < b ? in : out) += power[f];
      const double ratio = (in / (b - a)) / (out / (frames - (b - a)));
      if (ratio > best) {
        best = ratio;
        bounds = {static_cast<uint32_t>(a * frame), static_cast<uint32_t>(b * frame - 1)};
      }
    }
  }
  if (10 * std::log10(best) < ratioDb) return {0, static_cast<uint32_t>(samples.size() - 1)};
  return bounds;
}

TEST(SpeechBounds, FindTheRunThatStandsHighestAboveTheRestWithinTheLimits) {
  float rate[3] = {16000, 0, 1};
  std::vector<int16_t> speech = speechInNoise(3000);
  WaveRecord wave{16000, speech.data(), 3, rate};
  uint32_t begin = 0;
  uint32_t end = 0;
  ASSERT_EQ(findSpeechBounds(wave, &begin, &end, 150, 0.95F, 18, 10), kAdaptOk);
  EXPECT_NEAR(begin, 4000, 240);
  EXPECT_NEAR(end, 12000, 240);
  EXPECT_EQ(std::make_pair(begin, end), bruteBounds(speech, 240, 10, 63, 18));

  // A click in silence is flattened and is not taken for speech; nothing stands out, so the whole recording is.
  std::vector<int16_t> click = noise(16000, 30, 4);
  for (size_t i = 7920; i < 8160; ++i) click[i] = 20000;  // Frame 33.
  WaveRecord clicked{16000, click.data(), 3, rate};
  ASSERT_EQ(findSpeechBounds(clicked, &begin, &end, 15, 0.95F, 18, 10), kAdaptOk);
  EXPECT_EQ(begin, 0u);
  EXPECT_EQ(end, 15999u);
  // Unflattened, the click is the loudest run.
  ASSERT_EQ(findSpeechBounds(clicked, &begin, &end, 15, 0.95F, 18, 200), kAdaptOk);
  EXPECT_EQ(begin, 7920u);

  // Runs of random loudness, against the definition.
  std::mt19937 random(11);
  for (int round = 0; round < 5; ++round) {
    std::vector<int16_t> levels(4800);
    for (size_t f = 0; f < 20; ++f) {
      const double amplitude = std::uniform_real_distribution<double>(10, 8000)(random);
      for (size_t i = 0; i < 240; ++i) levels[f * 240 + i] = static_cast<int16_t>(amplitude * ((i % 2) ? 1 : -1));
    }
    WaveRecord random_wave{4800, levels.data(), 3, rate};
    ASSERT_EQ(findSpeechBounds(random_wave, &begin, &end, 45, 0.5F, 3, 1000), kAdaptOk);
    EXPECT_EQ(std::make_pair(begin, end), bruteBounds(levels, 240, 3, 10, 3)) << round;
  }
  WaveRecord empty{0, nullptr, 3, rate};
  EXPECT_EQ(findSpeechBounds(empty, &begin, &end, 15, 0.95F, 18, 10), kAdaptMissing);
}

TEST(Clipping, CountsClippedAndFlatToppedSamplesByTheSettingsOrTheDefaults) {
  ConsoleCapture console;
  std::vector<int16_t> samples = sine(200, 20000, 1600);
  Clipping clean;
  ASSERT_EQ(findClipping(nullptr, nullptr, 16000, 160, samples.data(), 1600, clean), kAdaptOk);
  EXPECT_EQ(clean.frames, 0u);
  EXPECT_EQ(clean.percentQ10, 0u);
  for (size_t i = 200; i < 216; ++i) samples[i] = 32767;  // 16 samples, all in frame 1.
  Clipping clipped;
  ASSERT_EQ(findClipping(nullptr, nullptr, 16000, 160, samples.data(), 1600, clipped), kAdaptOk);
  EXPECT_EQ(clipped.frames, 1u);
  EXPECT_EQ(clipped.percentQ10, 16 * 100 * 1024 / 1600);
  EXPECT_EQ(clipped.msecQ10, 1024u);  // 16 samples at 16 kHz.

  // A lower clipping limit from the settings counts the tone's peaks too.
  uint32_t params[1] = {19000};
  TriggerEnrollSettings settings{};
  settings.paramCount = 1;
  settings.params = params;
  Clipping low;
  ASSERT_EQ(findClipping(nullptr, &settings, 16000, 160, samples.data(), 1600, low), kAdaptOk);
  EXPECT_EQ(low.frames, 10u);
  EXPECT_EQ(findClipping(nullptr, nullptr, 16000, 160, nullptr, 10, low), kAdaptMissing);
  EXPECT_THAT(console.out, HasSubstr("called findClipping() with NULL wav pointer"));
}

}  // namespace
}  // namespace vrn::test
