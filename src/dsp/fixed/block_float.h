// Block floating point: a vector of integers with one exponent, which the caller keeps. The values meant are
// stored value x 2^exponent, so whatever shifts a vector right adds the shift to its exponent.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "core/base/arithmetic.h"

namespace vrn {

// How many halvings make a value fit into `bits` bits.
constexpr int excessBits(uint64_t value, int bits) {
  return std::max(static_cast<int>(std::bit_width(value)) - bits, 0);
}

// The right shift, negative for a left one, of halving a peak while it is above `high` and then doubling it while it is
// at most `low`. Both limits are positive. A peak of 0 needs none.
constexpr int normalizingShift(uint64_t peak, uint32_t low, uint32_t high) {
  if (peak == 0) return 0;
  int right = excessBits(peak, static_cast<int>(std::bit_width(high)));
  right += (peak >> right) > high;
  peak >>= right;
  int left = excessBits(low, static_cast<int>(std::bit_width(peak)));
  left += (peak << left) <= low;
  return right - left;
}

template <std::integral T>
constexpr std::make_unsigned_t<T> magnitudeOf(T value) {
  return static_cast<std::make_unsigned_t<T>>(std::cmp_less(value, 0) ? wrappingNegate(value) : value);
}

template <std::integral T>
uint32_t peakOf(std::span<const T> data) {
  T lowest = 0;
  T highest = 0;
  for (const T value : data) {
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  return std::max(magnitudeOf(lowest), magnitudeOf(highest));
}

// Multiplies by 2^exponent: rounding down, or modulo the width of T.
template <std::integral T>
void scaleBlock(std::span<T> data, int exponent) {
  constexpr int kBits = 8 * sizeof(T);
  if (exponent > 0) {
    const T factor = shiftLeft(T{1}, exponent);
    for (T& value : data) value = wrappingMul(value, factor);
  } else if (exponent <= -kBits) {
    for (T& value : data) value = shiftRight(value, kBits);
  } else if (exponent < 0) {
    const int shift = -exponent & (kBits - 1);  // The mask shows the compiler that lanes need not be widened.
    for (T& value : data) value = static_cast<T>(value >> shift);
  }
}

// Shifts a vector so that its peak lies in (low, high], given high = 2 x low; a peak just above `high` stays there.
// `reference` is one more value that counts towards the peak. All zeros change nothing.
template <std::integral T>
void normalizeBlock(std::span<T> data, uint32_t low, uint32_t high, int& exponent,
                    std::type_identity_t<T> reference = 0) {
  const int shift = normalizingShift(std::max<uint32_t>(peakOf<T>(data), magnitudeOf(reference)), low, high);
  scaleBlock(data, -shift);
  exponent += shift;
}

inline void modFeatureLibNormalize16(std::span<int16_t> data, uint32_t low, uint32_t high, int& exponent,
                                     int16_t reference = 0) {
  normalizeBlock(data, low, high, exponent, reference);
}

inline void modFeatureLibNormalize32(std::span<int32_t> data, uint32_t low, uint32_t high, int& exponent,
                                     int32_t reference = 0) {
  normalizeBlock(data, low, high, exponent, reference);
}

inline void modFeatureLibNormalizeU32(std::span<uint32_t> data, uint32_t low, uint32_t high, int& exponent,
                                      uint32_t reference = 0) {
  normalizeBlock(data, low, high, exponent, reference);
}

}  // namespace vrn
