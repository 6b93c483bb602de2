// The arithmetic of one MFCC frame: from a window of samples to its cepstra.
#pragma once

#include "dsp/features/filter_sums.h"
#include "dsp/features/mfcc_constants.h"
#include "dsp/fixed/radix2.h"

namespace vrn {

// The buffers of one stream. They carry nothing from one frame to the next.
struct MfccFrameWork {
  // The constants are usable, and borrowed.
  MfccFrameWork(const MfccConstants& constants, SimdLevel simd);

  const MfccConstants& constants;
  SimdLevel simd;
  Vector<int32_t> window;
  Vector<int16_t> samples;
  Vector<int16_t> spectrum;
  ShuffledLayout<int16_t> layout;
  Vector<uint32_t> power;  // As far as the filters reach, which can be past the Nyquist bin.
  FilterSums filters;
  Vector<int16_t> levels;
};

// `frame` is the sample before the window, and then the window.
void imfccddFrameStep(MfccFrameWork& work, std::span<const int16_t> frame, std::span<int16_t> cepstra);

}  // namespace vrn
