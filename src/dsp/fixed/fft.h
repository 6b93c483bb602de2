// In-place FFTs in block floating point, on 16-bit and on 32-bit data. The data is normalised before every stage, and
// the shifts are added to the caller's exponent.
//
// The forward direction uses e^(+i...), so phases have the opposite of the usual sign. The inverse includes the 1 / N.
// Sizes are powers of two, and at least 4 values. Twiddles are a Q12 quarter wave of data.size() / 4 + 1 entries.
//
// Complex data is (re, im) pairs. A real spectrum is packed: DC, Nyquist, then the pairs of bins 1 to N / 2 - 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp/fixed/radix2.h"

namespace vrn {

enum class FftDirection { Forward, Inverse };

inline constexpr int kTwiddleBits = 12;

// A stage pairs points that are `span` apart. The first two only add and subtract; the others also rotate.
inline constexpr size_t kLastAddingSpan = 2;

// A stage starts from a peak of at most this, and above half of it. Adding needs one bit of headroom, and rotating two.
template <typename T>
constexpr uint32_t fftStageCeiling(size_t span) {
  constexpr uint32_t kRotatingCeiling = sizeof(T) == sizeof(int16_t) ? 1 << 13 : 1 << 17;
  return span <= kLastAddingSpan ? 2 * kRotatingCeiling : kRotatingCeiling;
}

// The same for the step between a complex spectrum and a real one.
template <typename T>
inline constexpr uint32_t kFftSplitCeiling = fftStageCeiling<T>(SIZE_MAX);

// T is int16_t or int32_t.
template <typename T>
void modFeatureLibFftCore(FftDirection direction, std::span<const T> twiddles, std::span<T> data, int& exponent);
template <typename T>
void modFeatureLibRfftCore(FftDirection direction, std::span<const T> twiddles, std::span<T> data, int& exponent);

// modFeatureLibRfft16 for a caller that keeps a layout of these twiddles and this size, which is faster.
void forwardRealFft(ShuffledLayout<int16_t>& layout, std::span<const int16_t> twiddles, std::span<int16_t> data,
                    int& exponent);

inline void modFeatureLibFft16(std::span<const int16_t> twiddles, std::span<int16_t> data, int& exponent) {
  modFeatureLibFftCore(FftDirection::Forward, twiddles, data, exponent);
}
inline void modFeatureLibIfft16(std::span<const int16_t> twiddles, std::span<int16_t> data, int& exponent) {
  modFeatureLibFftCore(FftDirection::Inverse, twiddles, data, exponent);
}
inline void modFeatureLibRfft16(std::span<const int16_t> twiddles, std::span<int16_t> data, int& exponent) {
  modFeatureLibRfftCore(FftDirection::Forward, twiddles, data, exponent);
}
inline void modFeatureLibIrfft16(std::span<const int16_t> twiddles, std::span<int16_t> data, int& exponent) {
  modFeatureLibRfftCore(FftDirection::Inverse, twiddles, data, exponent);
}

inline void modFeatureLibFft32(std::span<const int32_t> twiddles, std::span<int32_t> data, int& exponent) {
  modFeatureLibFftCore(FftDirection::Forward, twiddles, data, exponent);
}
inline void modFeatureLibIfft32(std::span<const int32_t> twiddles, std::span<int32_t> data, int& exponent) {
  modFeatureLibFftCore(FftDirection::Inverse, twiddles, data, exponent);
}
inline void modFeatureLibRfft32(std::span<const int32_t> twiddles, std::span<int32_t> data, int& exponent) {
  modFeatureLibRfftCore(FftDirection::Forward, twiddles, data, exponent);
}
inline void modFeatureLibIrfft32(std::span<const int32_t> twiddles, std::span<int32_t> data, int& exponent) {
  modFeatureLibRfftCore(FftDirection::Inverse, twiddles, data, exponent);
}

}  // namespace vrn
