// The skeleton that all fixed-point FFTs share: in-place radix-2 decimation in time on (re, im) pairs. What a butterfly
// computes, and how its results are kept in range, is up to each transform.
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "core/base/arithmetic.h"

namespace vrn {

template <typename T>
struct Twiddle {
  T cosine;
  T sine;
};

// e^(i pi step / points) for step < points, from the quarter-wave table of an FFT of that many complex points.
template <typename T>
Twiddle<T> twiddleAt(std::span<const T> table, size_t points, size_t step) {
  const size_t quarter = points / 2;
  if (step <= quarter) return {table[step], table[quarter - step]};
  return {wrappingNegate(table[points - step]), table[step - quarter]};
}

template <typename T>
void reverseBitOrder(std::span<T> data) {
  const size_t points = data.size() / 2;
  for (size_t i = 0, reversed = 0; i < points; ++i) {
    if (reversed > i) {
      std::swap(data[2 * i], data[2 * reversed]);
      std::swap(data[2 * i + 1], data[2 * reversed + 1]);
    }
    size_t bit = points / 2;
    for (; reversed & bit; bit /= 2) reversed ^= bit;
    reversed |= bit;
  }
}

// One stage: calls butterfly(upper, lower, twiddle), the first two pointing at pairs that are `span` points apart.
template <typename T, typename Butterfly>
void forEachButterfly(std::span<T> data, std::span<const T> table, size_t span, Butterfly butterfly) {
  const size_t points = data.size() / 2;
  const size_t stride = points / span;
  for (size_t position = 0; position < span; ++position) {
    const Twiddle<T> twiddle = twiddleAt(table, points, position * stride);
    for (size_t i = position; i < points; i += 2 * span) butterfly(&data[2 * i], &data[2 * (i + span)], twiddle);
  }
}

}  // namespace vrn
