// Builders of the tables that fixed-point front ends store: cosines, windows and logarithms. They use floating point,
// and run only when constants are made.
#pragma once

#include <algorithm>

#include "core/base/memory.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {

// A quarter wave, from `one` down to 0. A real FFT of N points needs twiddleCount(N) entries.
void modFeatureLibCosTable(std::span<int16_t> table, int one = kOneQ12);
void modFeatureLibCosTable(std::span<int32_t> table);

constexpr size_t twiddleCount(size_t realFftSize) { return realFftSize / 4 + 1; }

// Whether a stored table is long enough for an FFT of this size, and its entries small enough for 32-bit products.
template <typename T>
bool isTwiddleTable(std::span<const T> table, size_t realFftSize, int one = kOneQ12) {
  return table.size() >= twiddleCount(realFftSize) &&
         std::ranges::all_of(table, [one](T entry) { return -one <= entry && entry <= one; });
}

enum class WindowKind { Hamming, Hann };

// The first table.size() points, in Q15, of a symmetric window of `length` >= 2 points.
void fillWindow(std::span<int16_t> table, WindowKind kind, size_t length);

// The rising half, in Q15, of a window twice as long.
void modFeatureLibHamming(std::span<int16_t> half);
void modFeatureLibHann(std::span<int16_t> half);

// A whole window from its first half, whose entries are read as `Entry`. The middle of an odd length repeats the last
// entry, unless the table holds one for it.
template <typename Entry = int16_t>
Vector<int32_t> mirrorWindow(std::span<const int16_t> half, size_t length) {
  Vector<int32_t> window(length);
  for (size_t i = 0; i < length; ++i) {
    window[i] = static_cast<Entry>(half[std::min({i, length - 1 - i, half.size() - 1})]);
  }
  return window;
}

inline constexpr size_t kStandardLogTableSize = 512;

// The table of a LogTableRecord.
void fillLogTable(std::span<int16_t> table);

}  // namespace vrn
