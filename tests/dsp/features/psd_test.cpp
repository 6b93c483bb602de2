/*
 * Measures the fixed-point power spectrum and the synthesis that turns power and phases back into
 * samples. A helper runs both stages over a whole signal: the analysis returns how many samples to
 * move on, the synthesis how many it wrote. Accuracy is a signal-to-error ratio in dB, taken
 * against double precision or the input itself. Extreme input and damaged settings are judged by
 * bounds and refusals instead. A configuration is built first and each stage is created from it; a
 * refused one tests as false.
 */
#include <gmock/gmock.h>

#include "dsp/features/psd_synth.h"
#include "dsp/reference.h"
#include "support/front_end_checks.h"

namespace vrn {
namespace {

using test::Samples;
using testing::Each;
using testing::ElementsAre;

// Analysis and then synthesis; the tail travels in its own array or in the output.
Samples roundTrip(const PsdConfig& config, Samples signal, bool separateTail) {
  const auto analysis = modFeaturePsdCreate(config);
  const auto synthesis = modFeatureSynthCreate(config);
  // Half as many bins as FFT points, so the one at half the sampling rate is not carried: 512
  // points give 256 bins.
  std::vector<uint32_t> power(config.fftSize / 2);
  Samples phases(power.size()), tail(separateTail ? config.windowLength - config.shift : 0);
  // The synthesis writes whole frames, so it needs room past the end of the signal; the surplus is
  // cut off before returning.
  Samples out(signal.size() + config.shift + config.windowLength);
  // The analysis reads the sample before its window for the pre-emphasis, so the first frame needs
  // a predecessor, here 0.
  signal.insert(signal.begin(), 0);

  const test::CountingHeap heap;
  for (size_t read = 0, written = 0; read < signal.size();) {
    int16_t exponent = 0;
    // A call has to consume at least one sample while input remains, or the loop would not end.
    read += modFeaturePsdFrame(*analysis, std::span(signal).subspan(read), power, exponent, phases);
    // Undoing pre-emphasis is recursive: it needs the last sample written, or 0 before the first
    // frame.
    written += modFeatureSynthApply(*synthesis, power, exponent, phases, written ? out[written - 1] : int16_t{0},
                                    std::span(out).subspan(written), tail);
  }
  EXPECT_EQ(heap.allocations(), 0U);
  out.resize(signal.size() - 1);
  return out;
}

// Tolerance: in every frame, the error in the magnitudes is 35 dB below them; with the wide window, 40 dB.
TEST(Psd, BothWidthsAgreeWithDoublePrecisionOnSpeech) {
  const Samples speech = test::shortSpeech();
  const auto config = modFeaturePsdConfigHamming(16000, 0.97, 25, 10);
  const auto analysis = modFeaturePsdCreate(*config);
  std::vector<uint32_t> narrow(256), wide(256);
  // The call also gets the sample before the window, so start cannot be 0. A step of 480 is three
  // shifts.
  for (size_t start = 1; start + 400 <= speech.size(); start += 480) {
    int16_t narrowExponent = 0;
    int wideExponent = 0;
    ASSERT_EQ(modFeaturePsdFrame(*analysis, std::span(speech).subspan(start - 1), narrow, narrowExponent), 160U);
    ASSERT_EQ(modFeaturePsdFrame32(*analysis, std::span(speech).subspan(start - 1), wide, wideExponent), 160U);
    const auto exact = test::exactPower(speech, start, 400, 512);
    test::Deviation signal, narrowError, wideError;
    for (size_t k = 0; k < 256; ++k) {
      // The fixed-point power is a quarter of the exact one, so the exact magnitude is halved.
      const double magnitude = std::sqrt(exact[k]) / 2;
      signal.add(0, magnitude);
      narrowError.add(std::sqrt(std::ldexp(narrow[k], narrowExponent)), magnitude);
      wideError.add(std::sqrt(std::ldexp(wide[k], wideExponent)), magnitude);
    }
    ASSERT_GT(20 * std::log10(signal.rms() / narrowError.rms()), 35) << start;
    ASSERT_GT(20 * std::log10(signal.rms() / wideError.rms()), 40) << start;
  }
}

// In samples, the windows and shifts are 384/240, 512/256, 400/160, 401/80 and 256/256. That
// covers overlaps below, at and above one half, an odd length, and no overlap, where the tail is
// empty in both forms.
TEST(Psd, SynthesisRestoresTheSignalAtAnyOverlap) {
  const Samples speech = test::shortSpeech();
  for (const auto& config :
       {modFeaturePsdConfigHamming(16000, 0.9, 24, 15), modFeaturePsdConfigHann(16000, 0, 32, 16),
        modFeaturePsdConfigHamming(16000, 0.9, 25, 10), modFeaturePsdConfigHann(16000, 0, 25.0625, 5),
        modFeaturePsdConfigRect(16000, 0, 16, 16)}) {
    const Samples restored = roundTrip(*config, speech, true);
    EXPECT_EQ(roundTrip(*config, speech, false), restored);
    test::Deviation signal, error;
    // Samples of the first window are left out, since they lack the overlap with earlier frames
    // that later ones have.
    for (size_t i = config->windowLength; i < speech.size(); ++i) {
      signal.add(speech[i], 0);
      error.add(restored[i], speech[i]);
    }
    // Undoing pre-emphasis magnifies the rounding errors at low frequencies.
    EXPECT_GT(20 * std::log10(signal.rms() / error.rms()), config->preEmphasis > 0 ? 27 : 42)
        << config->windowLength << " / " << config->shift;
  }
}

TEST(Psd, ExtremeSignalsAndSettingsStayInBounds) {
  // A window that sums to 0 at its ends, and a pre-emphasis far too large for Q15.
  for (const auto& config : {modFeaturePsdConfigHann(16000, 0.97, 16, 16), modFeaturePsdConfigRect(16000, 1e9, 4, 1)}) {
    for (const Samples& signal : test::extremeSignals()) roundTrip(*config, signal, true);
  }

  // 2 ms are 32 samples and 16 bins; the shift is as long as the window, so the tail can be empty.
  const auto config = modFeaturePsdConfigHamming(16000, 0, 2, 2);
  // The 7s would show up if bins were left unwritten: empty input consumes 0 samples but still has
  // to clear the power.
  std::vector<uint32_t> power(16, 7);
  int16_t exponent = 0;
  EXPECT_EQ(modFeaturePsdFrame(*modFeaturePsdCreate(*config), {}, power, exponent), 0U);
  EXPECT_THAT(power, Each(0U));

  const auto synthesis = modFeatureSynthCreate(*config);
  Samples out(32);
  for (const int16_t extreme : {INT16_MIN, INT16_MAX}) {
    // 99 bins are more than the 16 of this size, and the exponents are the ends of their type.
    modFeatureSynthApply(*synthesis, std::vector(99, UINT32_MAX), extreme, Samples(99), 0, out, {});
  }
  // An ordinary frame first, so that the frame without bins has something to overwrite.
  modFeatureSynthApply(*synthesis, std::vector(16, 9999U), 0, Samples(16), 0, out, {});
  modFeatureSynthApply(*synthesis, {}, 0, {}, 0, out, {});
  EXPECT_THAT(out, Each(0)) << "no bins of the frame before may remain";
}

TEST(Psd, ConfigurationsAreCheckedWhenBuiltAndWhenLoaded) {
  const auto good = modFeaturePsdConfigHamming(16000, 0.97, 25, 10);
  std::vector<int> dims;
  // 401 is the 400-sample window plus the sample before it; query 3 names no dimension and gives
  // -1.
  for (int query = 0; query < 4; ++query)
    dims.push_back(modFeaturePsdGetDim(*modFeaturePsdCreate(*good), PsdDim(query)));
  EXPECT_THAT(dims, ElementsAre(401, 1, 256, -1));

  // The shift of 0.01 ms is only 0.16 samples, and 2049 ms are 32784 samples. In the last row, two
  // negative factors multiply to a plausible 400 samples, so the signs need a check of their own.
  const double refused[][4] = {{96001, 0, 25, 10}, {16000, -1, 25, 10},  {16000, NAN, 25, 10}, {16000, 0, 25, 0.01},
                               {16000, 0, 25, 26}, {16000, 0, 0.2, 0.1}, {16000, 0, 2049, 10}, {-16000, 0, -25, -25}};
  for (const auto& [rate, preEmphasis, windowMs, shiftMs] : refused) {
    EXPECT_FALSE(modFeaturePsdConfigHann(int(rate), preEmphasis, windowMs, shiftMs));
  }
  using Damage = void (*)(PsdConfig&);
  // Each damage is done to a fresh copy of the good configuration, so one wrong field alone has to
  // cause the refusal, and in both stages.
  for (const Damage damage :
       std::initializer_list<Damage>{[](auto& c) { c.shift = 0; }, [](auto& c) { c.windowLength = 513; },
                                     [](auto& c) { c.fftSize = 500; }, [](auto& c) { --c.halfWindowLength; },
                                     [](auto& c) { --c.twiddleCount; }, [](auto& c) { c.sampleRate = 0; }}) {
    PsdConfig config = *good;
    damage(config);
    EXPECT_FALSE(modFeaturePsdCreate(config) || modFeatureSynthCreate(config));
  }
}

}  // namespace
}  // namespace vrn
