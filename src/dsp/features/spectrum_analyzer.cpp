/*
 * Both entry points load a frame, pre-emphasise and window it into `spectrum_`, then share one
 * last step that runs the FFT there in place. The block exponent passes from step to step and
 * comes back doubled, to suit squared values. The buffers are members, so each call overwrites the
 * spectrum of the one before.
 */
#include "dsp/features/spectrum_analyzer.h"

#include "dsp/fixed/vectorized.h"

namespace vrn {

SpectrumAnalyzer::SpectrumAnalyzer(Vector<int32_t> window, int32_t preEmphasis, std::span<const int16_t> twiddles,
                                   size_t fftSize, SimdLevel simd)
    : simd_(simd),
      preEmphasis_(preEmphasis),
      window_(std::move(window)),
      fft_(twiddles, fftSize, simd),
      frame_(1 + window_.size()),
      spectrum_(fftSize) {}

int SpectrumAnalyzer::analyze(std::span<const int16_t> frame, std::span<uint32_t> power) {
  return vectorized(simd_, [&] {
    const int exponent = loadFrame(frame);
    for (size_t i = 0; i < window_.size(); ++i) {
      spectrum_[i] = applyWindow(preEmphasize(frame_[i + 1], frame_[i], preEmphasis_), window_[i]);
    }
    return transform(exponent, power);
  });
}

int SpectrumAnalyzer::analyzeWide(std::span<const int16_t> frame, std::span<int32_t> products,
                                  std::span<uint32_t> power) {
  return vectorized(simd_, [&] {
    // The products keep the 16 low bits that applyWindow shifts out, so the exponent starts 16
    // lower and both methods agree on scale.
    int exponent = loadFrame(frame) - 16;
    const int32_t coefficient = preEmphasis_;
    for (size_t i = 0; i < window_.size(); ++i) {
      products[i] = wrappingMul(window_[i], preEmphasize(frame_[i + 1], frame_[i], coefficient));
    }
    modFeatureLibNormalize32(products, kFrameCeiling / 2, kFrameCeiling, exponent);
    std::ranges::transform(products, spectrum_.begin(), [](int32_t value) { return wrap16(value); });
    return transform(exponent, power);
  });
}

// Returns the exponent of the normalised frame.
inline int SpectrumAnalyzer::loadFrame(std::span<const int16_t> frame) {
  const auto end = std::copy_n(frame.begin(), std::min(frame.size(), frame_.size()), frame_.begin());
  std::fill(end, frame_.end(), 0);
  int exponent = 0;
  // A peak of 100 becomes 12800 with exponent -7; a silent frame keeps exponent 0.
  modFeatureLibNormalize16(frame_, kFrameCeiling / 2, kFrameCeiling, exponent);
  return exponent;
}

inline int SpectrumAnalyzer::transform(int exponent, std::span<uint32_t> power) {
  // The FFT left the previous spectrum here, and the callers overwrite only the window's length.
  std::ranges::fill(std::span(spectrum_).subspan(window_.size()), 0);
  fft_.forward(spectrum_, exponent);
  spectrum_[1] = 0;  // The Nyquist term is dropped, which leaves bin 0 real.
  powerOfPairs(spectrum_, power);
  // Squaring doubles the exponent: 5 at exponent 3 means 40, and 25 at exponent 6 means 1600.
  return 2 * exponent;
}

}  // namespace vrn
