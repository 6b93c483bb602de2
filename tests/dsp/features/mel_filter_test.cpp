/*
 * Checks the mel filter as a separate stage after spectral analysis. The first test chains
 * analysis and filter frame by frame and expects the results of the combined front end. Others
 * compare the generated 80-band weights with known values and with a dense sum over all bins, at
 * either SIMD level. The rest try sums past 32 bits, extreme exponents, and configurations that
 * must be refused when built or when loaded.
 */
#include "dsp/features/mel_filter.h"

#include <gmock/gmock.h>

#include <random>

#include "dsp/features/fbank.h"
#include "dsp/features/psd.h"
#include "dsp/reference.h"
#include "support/recordings.h"

namespace vrn {
namespace {

using test::Samples;
using testing::ElementsAre;

TEST(MelFilter, AfterAnalysisItGivesWhatTheFilterBankFrontEndGives) {
  Samples speech = test::shortSpeech();
  const auto constants = fbankCreateC(fbankDefaultConfig());
  const FeatureBatch expected = collectFrames(*fbankCreateOb(*constants), speech, false);

  const auto psdConfig = modFeaturePsdConfigHamming(16000, 0.97, 24, 15);
  const auto config = modFeatureFilterConfig40();
  const auto analysis = modFeaturePsdCreate(*psdConfig);
  const auto filter = modFeatureFilterCreate(*config, false);
  // The analysis takes the sample before the window as its first input. With a 0 in front, frame 1
  // starts at place 240, which holds the former sample 239.
  speech.insert(speech.begin(), 0);
  std::vector<uint32_t> power(256);
  Samples bands(40);
  for (size_t frame = 0; frame < expected.frameCount(); ++frame) {
    int16_t exponent = 0, energy = 0;
    modFeaturePsdFrame(*analysis, std::span(speech).subspan(frame * 240), power, exponent);
    ASSERT_EQ(modFeatureFilterFrame(*filter, exponent, power, bands, &energy), 256U);
    for (size_t i = 0; i < 40; ++i) {
      // Only the front end holds logarithms at 0.
      const int16_t floor = normalizeBand(0, config->means[i], config->scales[i]);
      ASSERT_EQ(std::max(bands[i], floor), expected.frame(frame)[i]);
    }
    ASSERT_EQ(energy, expected.energies[frame]);
  }
}

TEST(MelFilter, TheGeneratedWeightsHaveTheirKnownValues) {
  // The table takes 80 KB, so it is static to stay off the stack.
  static float weights[80 * 256];
  modFeatureMelWeights80(weights);
  const auto run = [](int band, int bin) {
    return std::vector(&weights[band * 256 + bin], &weights[band * 256 + bin + 4]);
  };
  EXPECT_THAT(run(0, 0), ElementsAre(0, 0.022535F, 0.0086377F, 0));
  EXPECT_THAT(run(40, 54), ElementsAre(0.0071594F, 0.014444F, 0.0087615F, 0.0017512F));
  EXPECT_THAT(run(79, 237), ElementsAre(0, 0.0003376F, 0.00070192F, 0.0010662F));

  const auto config = modFeatureFilterConfig80Log10();
  // Here band b has weights from edges[b] up to edges[b + 2] - 1: band 0 has bins 1 and 2, and
  // band 79 starts at 238. Added up, that is 247 + 256 - 1 - 2 = 500.
  EXPECT_EQ(config->weightCount, 500);
  EXPECT_THAT(std::vector(config->edges, config->edges + 12), ElementsAre(1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 14));
  EXPECT_THAT(std::vector(config->edges + 76, config->edges + 82), ElementsAre(212, 220, 229, 238, 247, 256));
  // Entry k is 1024 * log10(k / 512), which gives -2774 for 1 and -308 for 256. Entry 0 has no
  // logarithm and holds 0.
  EXPECT_THAT((std::array{config->logTable[0], config->logTable[1], config->logTable[256]}),
              ElementsAre(0, -2774, -308));
}

TEST(MelFilter, EachOfThe80BandsGetsItsOwnWeights) {
  static float weights[80 * 256];
  modFeatureMelWeights80(weights);
  const auto config = modFeatureFilterConfig80();
  std::mt19937 random(7);
  std::vector<uint32_t> power(256);
  for (uint32_t& bin : power) bin = static_cast<uint32_t>(random());
  for (const SimdLevel simd : {SimdLevel::Plain, cpuSimdLevel()}) {
    Samples bands(80);
    modFeatureFilterFrame(*modFeatureFilterCreate(*config, false, simd), -6, power, bands);
    for (int band = 0; band < 80; ++band) {
      uint64_t sum = 0;
      // Each product is truncated before it is added, since truncating only the sum would give
      // other low bits. Reading the whole row of 256 bins also exposes a weight that the filter
      // puts in the wrong band.
      for (int bin = 0; bin < 256; ++bin) sum += uint64_t(weights[band * 256 + bin] * 32768) * power[bin] >> 15;
      ASSERT_EQ(bands[band], test::plainLog(config->logTable, 512, false, uint32_t(sum), -4)) << band;
    }
  }
}

TEST(MelFilter, SumsBeyond32BitsAndExtremeExponentsAreDefined) {
  const auto config = modFeatureFilterConfigCreate(16000, 0, 8000, 32, 1);
  const auto filter = modFeatureFilterCreate(*config, true);
  const std::vector<uint32_t> loud(256, UINT32_MAX);
  int16_t band = 0, energy = 0;
  // The two extreme exponents only have to run; the values checked below come from the last one,
  // -20.
  for (const int16_t exponent : {INT16_MIN, INT16_MAX, -20})
    modFeatureFilterFrame(*filter, exponent, loud, {&band, 1}, &energy);
  // A triangle over 256 bins has an area of about 128, so the sum is near 128 * 2^32, well past 32
  // bits.
  EXPECT_NEAR(band, 1024 * std::log(128 * std::ldexp(1, 32 - 20 + 2)), 3);
  EXPECT_NEAR(energy, 1024 * std::log(128 * std::ldexp(1, 32 - 20 - 16) + 1), 130);

  modFeatureFilterFrame(*filter, 3, std::vector<uint32_t>(256), {&band, 1});
  // Without power, the band is the logarithm of 2^(3 + 2).
  EXPECT_EQ(band, logOfPowerOfTwo(5));
}

TEST(MelFilter, ConfigurationsAreCheckedWhenBuiltAndWhenLoaded) {
  // The columns are rate, low edge, high edge, window in ms and bands. For example, 8001 Hz passes
  // half the rate of 16000, and two equal edges of 500 leave no room for a band.
  const int refused[][5] = {{16000, 0, 8000, 24, 0},   {16000, 0, 8000, 24, 128}, {16000, 0, 8001, 24, 40},
                            {16000, 500, 500, 24, 40}, {16000, 0, 8000, 0, 40},   {16000, 0, 8000, 2049, 40},
                            {96001, 0, 8000, 24, 40}};
  for (const auto& [rate, low, high, windowMs, bands] : refused) {
    EXPECT_FALSE(modFeatureFilterConfigCreate(rate, low, high, windowMs, bands));
  }
  EXPECT_FALSE(modFeatureFilterConfigCreate(16000, 0, 8000, 24, 40, StandardBands::kMeans));

  const auto good = modFeatureFilterConfig40();
  const auto filter = modFeatureFilterCreate(*good, false);
  // Query 2 names no dimension and must give -1.
  for (const auto& [query, size] : {std::pair{0, 40}, {1, 256}, {2, -1}}) {
    EXPECT_EQ(modFeatureFilterGetDim(*filter, MelFilterDim(query)), size);
  }
  using Damage = void (*)(MelFilterConfig&);
  // Every damage starts from a good configuration. Raising edges[3] to 200 breaks the rising
  // order, and dropping one edge or weight makes the counts disagree with the bands.
  for (const Damage damage : std::initializer_list<Damage>{
           [](auto& c) { c.fftSize = 256; }, [](auto& c) { c.edges[3] = 200; }, [](auto& c) { --c.edgeCount; },
           [](auto& c) { --c.weightCount; }, [](auto& c) { c.logTableSize = 0; }, [](auto& c) { c.bandCount = 0; }}) {
    const auto config = modFeatureFilterConfig40();
    damage(*config);
    EXPECT_FALSE(modFeatureFilterCreate(*config, false));
  }
}

}  // namespace
}  // namespace vrn
