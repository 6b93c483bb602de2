/*
 * Builds configurations for short-time spectra and runs single frames through them. The three
 * public builders differ only in the window that they have buildConfig fill in.
 * modFeaturePsdCreate holds a stored configuration to the same limits and makes an analysis that
 * refers to it, so the configuration must outlive the analysis. Both frame functions let the
 * analyzer write the power and then call finishFrame, which reads the complex spectrum that the
 * analyzer still holds, so it has to come after the analysis of the same frame.
 */
#include "dsp/features/psd.h"

#include "core/base/units.h"
#include "dsp/features/frame_geometry.h"
#include "dsp/fixed/tables.h"

namespace vrn {
namespace {

// The rate is taken in 64 bits so that a stored unsigned rate and the builders' int are both
// compared by their true value. A pre-emphasis that is not a number fails its comparison and is
// refused.
bool isUsable(int64_t sampleRate, double preEmphasis, FrameGeometry geometry) {
  return sampleRate > 0 && sampleRate <= kMaxSpectrumSampleRate && preEmphasis >= 0 && geometry.isValid() &&
         geometry.windowLength >= kMinFftSize;
}

RecordPtr<PsdConfig> buildConfig(int sampleRate, double preEmphasis, double windowMs, double shiftMs,
                                 void (*fillHalfWindow)(std::span<int16_t>)) {
  const auto geometry =
      FrameGeometry::fitting(sampleRate * shiftMs / kMsPerSecond, sampleRate * windowMs / kMsPerSecond);
  // The durations are compared before rounding to samples, so a shift that is longer than the
  // window by only a fraction of a sample is refused too.
  if (!isUsable(sampleRate, preEmphasis, geometry) || shiftMs > windowMs) return nullptr;

  auto config = newRecord<PsdConfig>();
  config->preEmphasis = preEmphasis;
  config->sampleRate = static_cast<uint32_t>(sampleRate);
  geometry.storeIn(*config);
  modFeatureLibCosTable(allocateArray(config->twiddles, config->twiddleCount, twiddleCount(geometry.fftSize)));
  fillHalfWindow(allocateArray(config->halfWindow, config->halfWindowLength, geometry.windowLength / 2));
  return config;
}

// The spectrum holds (re, im) pairs, hence half as many bins as entries. Phases beyond the last
// bin are left as they were, and an empty span skips the loop. With a shift of 240 and only 100
// samples given, the result is 100, so a caller that advances by it does not run past its input.
size_t finishFrame(const PsdAnalysis& analysis, size_t sampleCount, std::span<int16_t> phases) {
  const std::span<const int16_t> spectrum = analysis.analyzer.spectrum();
  for (size_t bin = 0; bin < std::min(phases.size(), spectrum.size() / 2); ++bin) {
    phases[bin] = modFeatureLibAtan2(spectrum[2 * bin + 1], spectrum[2 * bin]);
  }
  return std::min<size_t>(sampleCount, analysis.config.shift);
}

}  // namespace

RecordPtr<PsdConfig> modFeaturePsdConfigHamming(int sampleRate, double preEmphasis, double windowMs, double shiftMs) {
  return buildConfig(sampleRate, preEmphasis, windowMs, shiftMs, modFeatureLibHamming);
}

RecordPtr<PsdConfig> modFeaturePsdConfigHann(int sampleRate, double preEmphasis, double windowMs, double shiftMs) {
  return buildConfig(sampleRate, preEmphasis, windowMs, shiftMs, modFeatureLibHann);
}

RecordPtr<PsdConfig> modFeaturePsdConfigRect(int sampleRate, double preEmphasis, double windowMs, double shiftMs) {
  // A window of -1 flips the sign of the whole frame, which leaves the power as it is and turns
  // each phase by half a turn.
  return buildConfig(sampleRate, preEmphasis, windowMs, shiftMs,
                     [](std::span<int16_t> half) { std::ranges::fill(half, -kOneQ15); });
}

bool isUsablePsdConfig(const PsdConfig& config) {
  return isUsable(config.sampleRate, config.preEmphasis, FrameGeometry::of(config)) &&
         arrayOf(config.halfWindow, config.halfWindowLength).size() >= config.windowLength / 2U &&
         isTwiddleTable(arrayOf(config.twiddles, config.twiddleCount), config.fftSize);
}

Vector<int32_t> psdWindow(const PsdConfig& config) {
  return mirrorWindow(arrayOf(config.halfWindow, config.halfWindowLength), config.windowLength);
}

// A pre-emphasis of 0.97 becomes 31785.
int32_t psdPreEmphasis(const PsdConfig& config) { return saturate32(config.preEmphasis * kOneQ15 + 0.5); }

PsdAnalysis::PsdAnalysis(const PsdConfig& config, SimdLevel simd)
    : config(config),
      analyzer(psdWindow(config), psdPreEmphasis(config), arrayOf(config.twiddles, config.twiddleCount), config.fftSize,
               simd),
      products(config.windowLength) {}

RcPtr<PsdAnalysis> modFeaturePsdCreate(const PsdConfig& config, SimdLevel simd) {
  return isUsablePsdConfig(config) ? makeRc<PsdAnalysis>(config, simd) : nullptr;
}

size_t modFeaturePsdFrame(PsdAnalysis& analysis, std::span<const int16_t> samples, std::span<uint32_t> power,
                          int16_t& exponent, std::span<int16_t> phases) {
  exponent = wrap16(analysis.analyzer.analyze(samples, power));
  return finishFrame(analysis, samples.size(), phases);
}

size_t modFeaturePsdFrame32(PsdAnalysis& analysis, std::span<const int16_t> samples, std::span<uint32_t> power,
                            int& exponent, std::span<int16_t> phases) {
  exponent = analysis.analyzer.analyzeWide(samples, analysis.products, power);
  return finishFrame(analysis, samples.size(), phases);
}

// A window of 384 samples asks for 385, because the sample before the frame counts as well.
int modFeaturePsdGetDim(const PsdAnalysis& analysis, PsdDim query) {
  switch (query) {
    case PsdDim::Samples:
      return analysis.config.windowLength + 1;
    case PsdDim::Exponents:
      return 1;
    case PsdDim::Bins:
      return analysis.config.fftSize / 2;
  }
  return -1;
}

}  // namespace vrn
