// The forward 16-bit real FFT for a caller that runs it on every frame. It gives exactly what modFeatureLibRfft16
// gives, but holds the tables and the second buffer that let it use vector instructions throughout.
#pragma once

#include <optional>

#include "core/platform/cpu.h"
#include "dsp/fixed/radix2.h"

namespace vrn {

class RealFftPlan {
 public:
  // The twiddles are borrowed, and have passed isTwiddleTable for `size`, a power of two from 4.
  RealFftPlan(std::span<const int16_t> twiddles, size_t size, SimdLevel simd = cpuSimdLevel());

  // `data` has the plan's size.
  void forward(std::span<int16_t> data, int& exponent);

 private:
  std::span<const int16_t> twiddles_;
  std::optional<ShuffledLayout<int16_t>> layout_;  // For the portable form. The rest is for the AVX2 form.
  Vector<int16_t> factors_;
  Vector<int16_t> scratch_;
};

}  // namespace vrn
