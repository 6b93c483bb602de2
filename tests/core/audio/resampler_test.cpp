/*
 * Feeds synthetic waves through waveSampleConvert and checks samples, count and header of what
 * comes back. Sines with known gain and delay test the filter, an input built from the filter's
 * own impulse response tests saturation, and wrong headers test the refusals. makeWave builds the
 * input records; samplesOf and headerOf turn results back into vectors for the matchers.
 */
#include "core/audio/resampler.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/counting_heap.h"

namespace vrn {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// By place, the header holds the sample rate first and the channel count third. It may be shorter
// than that, or empty.
RecordPtr<WaveRecord> makeWave(const std::vector<int16_t>& samples, const std::vector<float>& header) {
  RecordPtr<WaveRecord> wave = newRecord<WaveRecord>();
  setArray(wave->samples, wave->sampleCount, samples);
  setArray(wave->header, wave->headerCount, header);
  return wave;
}

std::vector<int16_t> samplesOf(const WaveRecord& wave) { return {wave.samples, wave.samples + wave.sampleCount}; }
std::vector<float> headerOf(const WaveRecord& wave) { return {wave.header, wave.header + wave.headerCount}; }

// The amplitude of 20000 leaves headroom below 32767, so no case clips before its gain is
// measured.
double tone(double hertz, double seconds) { return 20000 * std::sin(2 * std::numbers::pi * hertz * seconds); }

TEST(Resampler, KeepsTonesBelowTheLowerNyquistRateAndRemovesTheRest) {
  const test::CountingHeap heap;
  const struct {
    int from, to;
    double hertz, gain;
    double delay;  // Input samples: a half for a filter of even length.
    uint32_t count;
  } cases[] = {
      {44100, 16000, 1000, 0.8, 0.5, 1452},  // 446 taps
      {44100, 16000, 9000, 0.0, 0.5, 1452},
      {8000, 16000, 3000, 0.8, 0.5, 8002},   // 324 taps
      {24000, 16000, 6000, 0.8, 0.0, 2667},  // 243 taps
  };
  // The count is the input length scaled by the rates and rounded to nearest: 4001 x 16000 / 44100
  // = 1451.6 gives 1452, and 4001 x 2 / 3 = 2667.3 gives 2667.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hertz << " Hz at " << c.from);
    std::vector<int16_t> input(4001);
    for (size_t i = 0; i < input.size(); ++i) input[i] = std::lround(tone(c.hertz, double(i) / c.from));

    // The fourth header value must not come back: the result's header has the new rate and just
    // the two values after it.
    const auto wave = waveSampleConvert(nullptr, *makeWave(input, {float(c.from), 7, 1, 9}), c.to);
    ASSERT_TRUE(wave);
    ASSERT_EQ(wave->sampleCount, c.count);
    EXPECT_THAT(headerOf(*wave), ElementsAre(c.to, 7, 1));
    // The first and last 400 outputs are skipped, because there the filter reaches past the ends
    // of the input.
    for (uint32_t i = 400; i < c.count - 400; ++i) {
      ASSERT_NEAR(wave->samples[i], c.gain * tone(c.hertz, double(i) / c.to - c.delay / c.from), 2) << i;
    }
  }
}

TEST(Resampler, CopiesAtTheSameRate) {
  const std::vector<int16_t> input = {32767, -32768, 5};
  // A rate of 16000.5 counts as equal to 16000, and the header then stays as given, fraction and
  // missing third value included.
  const auto wave = waveSampleConvert(nullptr, *makeWave(input, {16000.5f, 3}), 16000);
  EXPECT_THAT(samplesOf(*wave), ElementsAreArray(input));
  EXPECT_THAT(headerOf(*wave), ElementsAre(16000.5f, 3));
}

TEST(Resampler, SaturatesWhereTheFilterOvershoots) {
  // Full-scale samples with the signs of the impulse response drive one output as high as any input can.
  std::vector<int16_t> input(400);
  input[200] = 32767;
  const std::vector<int16_t> impulse = samplesOf(*waveSampleConvert(nullptr, *makeWave(input, {8000}), 16000));
  // Input i reaches output 400 with the weight that impulse[800 - 2 * i] shows: i = 200 reads the
  // centre at 400, i = 150 reads 500. Equal signs make each product positive, so the sum passes
  // 32767 and must be held there.
  for (int i = 150; i < 250; ++i) input[i] = impulse[800 - 2 * i] < 0 ? -32767 : 32767;

  const auto wave = waveSampleConvert(nullptr, *makeWave(input, {8000}), 16000);
  EXPECT_EQ(wave->samples[400], 32767);
  // A converted header is filled up to three values, with 0 and then 1 for those that the input
  // lacked.
  EXPECT_THAT(headerOf(*wave), ElementsAre(16000, 0, 1));
}

TEST(Resampler, AppendsWhyItRefuses) {
  const test::CountingHeap heap;
  const char* stumped = "> I'm stumped by that conversion. Sorry!";
  const std::pair<std::vector<float>, const char*> cases[] = {
      {{16000, 0, 2}, "> Unable to convert stereo files. Sorry!"},
      {{1000}, stumped},
      {{1e30f}, stumped},
      {{}, stumped}};
  for (const auto& [header, text] : cases) {
    GS_Result result;
    // The text set beforehand must survive, since a refusal appends to it.
    GS_ResultSet(&result, "> ");
    EXPECT_FALSE(waveSampleConvert(&result, *makeWave({1, 2}, header), 16000));
    EXPECT_STREQ(result.text(), text);
  }

  // Doubling the rate of 2^30 samples would make 2^31. The refusal has to come before the samples
  // are read, as just one exists here, and it must cope with a null result holder.
  int16_t neverRead = 0;
  float rate = 8000;
  EXPECT_FALSE(waveSampleConvert(nullptr, WaveRecord{1u << 30, &neverRead, 1, &rate}, 16000));
}

}  // namespace
}  // namespace vrn
