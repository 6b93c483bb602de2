// Power spectra in single precision.
#pragma once

#include "core/platform/cpu.h"
#include "dsp/fixed/radix2.h"

namespace vrn {

struct RealFft {
  // `size` is a power of two from 4.
  explicit RealFft(size_t size, SimdLevel simd = cpuSimdLevel());

  SimdLevel simd;
  Vector<float> quarterWave;
  ShuffledLayout<float> layout;
  Vector<float> data;
};

inline Owned<RealFft> realFftCreate(size_t size) { return makeOwned<RealFft>(size); }

// The input is at most as long as the transform, and is padded with zeros. `power` has size / 2 + 1 bins, from DC to
// Nyquist, which are not scaled.
void realFftPowerSpectrum(RealFft& fft, std::span<const float> input, std::span<float> power);

}  // namespace vrn
