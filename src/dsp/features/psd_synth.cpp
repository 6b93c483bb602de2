/*
 * Turns one frame of power and phases back into one shift of samples. The constructor works out
 * the gains that undo the overlapping windows; each modFeatureSynthApply then runs the inverse
 * transform, adds the earlier frames' tail, saves the new tail and removes window and
 * pre-emphasis. The frame buffer is shared scratch, so calls on one PsdSynthesis must not run at
 * the same time, and frames must come in order because tail and last sample link them.
 */
#include "dsp/features/psd_synth.h"

#include "dsp/features/frame_geometry.h"
#include "dsp/fixed/fft.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

// The sum of the analysis windows at one position within a shift, in Q14.
int32_t overlappingWindows(std::span<const int32_t> window, FrameGeometry geometry, size_t position) {
  int32_t sum = window[position] >> 1;
  // Here at most two windows meet. With a window of 384 and a shift of 240, position 10 lies at
  // 250 in the earlier frame, whose mirror image is 133, and 134 is read. From position 144 on,
  // the frame stands alone.
  if (geometry.overlap() <= geometry.shift) {
    // The mirror image of the earlier frame's weight, read one sample further in, which leaves a ripple of 1 %.
    return position < geometry.overlap() ? sum + (window[geometry.overlap() - position] >> 1) : sum;
  }
  // With a window of 400 and a shift of 160, position 10 adds up entries 10, 170 and 330.
  for (size_t i = position + geometry.shift; i < window.size(); i += geometry.shift) sum += window[i] >> 1;
  return sum;
}

void inverseTransform(PsdSynthesis& synthesis, std::span<const uint32_t> power, int powerExponent,
                      std::span<const int16_t> phases) {
  const std::span<int16_t> frame = synthesis.frame;
  const size_t bins = std::min({power.size(), phases.size(), frame.size() / 2});
  for (size_t bin = 0; bin < bins; ++bin) {
    const int32_t magnitude = modFeatureLibSqrt(power[bin]);
    frame[2 * bin] = wrap16((modFeatureLibCos(phases[bin]) * magnitude) >> 12);
    frame[2 * bin + 1] = wrap16((modFeatureLibSin(phases[bin]) * magnitude) >> 12);
  }
  std::ranges::fill(frame.subspan(2 * bins), 0);

  // The square root of a power halves its exponent too: 2^-6 becomes 2^-3.
  int exponent = powerExponent >> 1;
  modFeatureLibIrfft16(arrayOf(synthesis.config.twiddles, synthesis.config.twiddleCount), frame, exponent);
  // The tail is kept without an exponent, so each frame must be brought to plain sample units
  // before it is added.
  scaleBlock(frame, exponent);
}

}  // namespace

PsdSynthesis::PsdSynthesis(const PsdConfig& config)
    : config(config), preEmphasis(psdPreEmphasis(config)), frame(config.fftSize), gains(config.shift) {
  // A Q12 reciprocal of a Q14 sum, doubled because analysis halves the signal.
  constexpr int32_t kDividend = INT16_MAX * kOneQ12;
  const Vector<int32_t> window = psdWindow(config);
  for (size_t i = 0; i < gains.size(); ++i) {
    const int32_t sum = overlappingWindows(window, FrameGeometry::of(config), i);
    // A sum of 16384, which is 1 in Q14, gives 8191, or nearly 2 in Q12. The flat window's
    // negative sums give negative gains, which restore the sign.
    gains[i] = saturate16(sum == 0 ? 0 : kDividend / sum);
  }
}

RcPtr<PsdSynthesis> modFeatureSynthCreate(const PsdConfig& config) {
  return isUsablePsdConfig(config) ? makeRc<PsdSynthesis>(config) : nullptr;
}

size_t modFeatureSynthApply(PsdSynthesis& synthesis, std::span<const uint32_t> power, int16_t exponent,
                            std::span<const int16_t> phases, int16_t lastSample, std::span<int16_t> out,
                            std::span<int16_t> tail) {
  const auto geometry = FrameGeometry::of(synthesis.config);
  const std::span<int16_t> frame = synthesis.frame;
  inverseTransform(synthesis, power, exponent, phases);

  const std::span<const int16_t> oldTail = tail.empty() ? out : tail;
  const std::span<int16_t> newTail = tail.empty() ? out.subspan(geometry.shift) : tail;
  // The old tail must be added before the next line saves the new one, because the two can share
  // memory. If the overlap is longer than the shift, the saved part also carries sums of several
  // frames.
  for (size_t i = 0; i < geometry.overlap(); ++i) frame[i] = wrappingAdd(frame[i], oldTail[i]);
  std::ranges::copy(frame.subspan(geometry.shift, geometry.overlap()), newTail.begin());

  for (size_t i = 0; i < geometry.shift; ++i) {
    const int32_t emphasized = (synthesis.gains[i] * frame[i]) >> 12;
    // Each output feeds the next one, which inverts the pre-emphasis. With 0.97, a steady 1000 was
    // reduced to 30, and 30 + 970 gives 1000 again.
    lastSample = wrap16(emphasized + (wrappingMul(synthesis.preEmphasis, lastSample) >> 15));
    out[i] = lastSample;
  }
  return geometry.shift;
}

}  // namespace vrn
