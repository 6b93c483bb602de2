// Audio from the power spectra and phases of psd.h: inverse FFT, overlap-add, and the undoing of window and
// pre-emphasis.
#pragma once

#include "dsp/features/psd.h"

namespace vrn {

// Keeps nothing from one frame to the next: the tail and the last sample travel with the caller.
struct PsdSynthesis {
  static constexpr const char* kRcName = "feature-frame-psd-resynth";

  explicit PsdSynthesis(const PsdConfig& config);

  const PsdConfig& config;
  int32_t preEmphasis;  // Q15.
  Vector<int16_t> frame;
  Vector<int16_t> gains;  // Q12: for each sample of a shift, the reciprocal of the windows that overlap there.
};

// The configuration is borrowed. Null if it is damaged.
RcPtr<PsdSynthesis> modFeatureSynthCreate(const PsdConfig& config);

// Writes one shift of samples to `out` and returns that count. Missing bins are zero, and further ones are ignored.
// `lastSample` is the last one of the previous call.
//
// `tail` carries the windowLength - shift samples that overlap the next frame, and starts as zeros. If it is empty,
// `out` is a whole window long: the tail is taken from its start, and left behind the output.
size_t modFeatureSynthApply(PsdSynthesis& synthesis, std::span<const uint32_t> power, int16_t exponent,
                            std::span<const int16_t> phases, int16_t lastSample, std::span<int16_t> out,
                            std::span<int16_t> tail);

}  // namespace vrn
