// How a front end cuts a signal into frames.
#pragma once

#include <bit>
#include <cstddef>

#include "core/base/arithmetic.h"

namespace vrn {

inline constexpr size_t kMinFftSize = 4;
inline constexpr size_t kMaxFftSize = 1 << 15;  // The largest that a stored record can hold.

// All in samples.
struct FrameGeometry {
  size_t shift;
  size_t windowLength;
  size_t fftSize;

  // From unrounded lengths, with the smallest FFT that holds the window. Lengths out of range give an invalid geometry.
  static constexpr FrameGeometry fitting(double shift, double windowLength) {
    const size_t window = saturate<uint16_t>(windowLength + 0.5);
    return {saturate<uint16_t>(shift + 0.5), window, std::bit_ceil(window)};
  }

  // From durations in single precision, the form in which constants store them.
  static constexpr FrameGeometry ofDurations(float shiftMs, float windowMs, uint32_t sampleRate) {
    const auto samples = [&](float ms) { return static_cast<double>(static_cast<float>(sampleRate) * ms) * 0.001; };
    return fitting(samples(shiftMs), samples(windowMs));
  }

  template <typename Record>
  static constexpr FrameGeometry of(const Record& record) {
    return {record.shift, record.windowLength, record.fftSize};
  }

  template <typename Record>
  constexpr void storeIn(Record& record) const {
    record.shift = static_cast<uint16_t>(shift);
    record.windowLength = static_cast<uint16_t>(windowLength);
    record.fftSize = static_cast<uint16_t>(fftSize);
  }

  constexpr bool isValid() const {
    return shift >= 1 && shift <= windowLength && windowLength >= 2 && windowLength <= fftSize &&
           fftSize >= kMinFftSize && fftSize <= kMaxFftSize && std::has_single_bit(fftSize);
  }

  constexpr size_t overlap() const { return windowLength - shift; }
  constexpr size_t bins() const { return fftSize / 2; }  // Without the Nyquist term.
};

}  // namespace vrn
