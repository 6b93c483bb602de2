// From a frame of samples to its power spectrum: normalisation, pre-emphasis, window and a 16-bit FFT.
#pragma once

#include "core/base/memory.h"
#include "dsp/fixed/block_float.h"
#include "dsp/fixed/fft_plan.h"

namespace vrn {

inline constexpr int32_t kStandardPreEmphasis = 31785;  // 0.97 in Q15.

// A frame is scaled to a peak of at most this, and above half of it, which leaves pre-emphasis room to double it.
inline constexpr uint32_t kFrameCeiling = 1 << 14;

// The coefficient is Q15.
constexpr int32_t preEmphasize(int16_t sample, int16_t previous, int32_t coefficient) {
  return sample - (wrappingMul(coefficient, previous) >> 15);
}

// A window in Q15 is applied as if it were Q16, and so halves the signal.
constexpr int16_t applyWindow(int32_t sample, int32_t weight) { return wrap16(wrappingMul(sample, weight) >> 16); }

inline void powerOfPairs(std::span<const int16_t> spectrum, std::span<uint32_t> power) {
  for (size_t bin = 0; bin < spectrum.size() / 2; ++bin) {
    const int32_t re = spectrum[2 * bin];
    const int32_t im = spectrum[2 * bin + 1];
    power[bin] = static_cast<uint32_t>(re * re) + static_cast<uint32_t>(im * im);
  }
}

class SpectrumAnalyzer {
 public:
  // The whole window in Q15, and an FFT that holds it. The twiddles are borrowed.
  SpectrumAnalyzer(Vector<int32_t> window, int32_t preEmphasis, std::span<const int16_t> twiddles, size_t fftSize,
                   SimdLevel simd);

  // `frame` is the sample before the window and then the window; missing samples are zeros and further ones are
  // ignored. Fills bins 0 to fftSize / 2 - 1 of `power`, and returns their exponent.
  int analyze(std::span<const int16_t> frame, std::span<uint32_t> power);

  // The same, but the windowed frame is normalised before it is cut to 16 bits. `products` is as long as the window.
  int analyzeWide(std::span<const int16_t> frame, std::span<int32_t> products, std::span<uint32_t> power);

  // The (re, im) pairs behind the latest power spectrum.
  std::span<const int16_t> spectrum() const { return spectrum_; }

 private:
  int loadFrame(std::span<const int16_t> frame);
  int transform(int exponent, std::span<uint32_t> power);

  SimdLevel simd_;
  int32_t preEmphasis_;
  Vector<int32_t> window_;
  RealFftPlan fft_;
  Vector<int16_t> frame_;
  Vector<int16_t> spectrum_;
};

}  // namespace vrn
