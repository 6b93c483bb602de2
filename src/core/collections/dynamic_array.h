// Editing a heap array that is held as a pointer and a count, the way a stored record holds its arrays. An empty array
// is null. An edit that is out of range, or whose result the count could not hold, changes nothing.
//
// Code that is free to choose its types uses Vector.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "core/base/heap.h"

namespace vrn {

template <typename T>
T* reallocateArray(T* array, size_t count) {
  if (count > 0) return static_cast<T*>(heapRealloc(array, heapArraySize(count, sizeof(T))));  // NOLINT(*-sizeof-*)
  heapFree(array);
  return nullptr;
}

// Removes the elements from `from` up to, but not including, `to`.
template <typename T, std::unsigned_integral Count>
void arrayErase(T*& array, Count& count, size_t from, size_t to) {
  if (!array || from >= to || to > count) return;
  std::copy(array + to, array + count, array + from);
  count = static_cast<Count>(count - (to - from));
  array = reallocateArray(array, count);
}

template <typename T, std::unsigned_integral Count>
void arrayResize(T*& array, Count& count, std::type_identity_t<Count> newCount, std::type_identity_t<T> fill) {
  if (array && newCount == count) return;
  const Count kept = array ? std::min(count, newCount) : Count{0};
  array = reallocateArray(array, newCount);
  std::fill(array + kept, array + newCount, fill);
  count = newCount;
}

// Inserts samples, which may lie in the array, before `position`. A null array with a count is taken as zeros, and
// gets the samples in front.
template <typename T, std::integral Count>
void arrayInsert(T*& array, Count& count, size_t position, std::span<const int16_t> samples) {
  if (samples.empty() || std::cmp_greater(position, count)) return;
  if (std::cmp_greater(samples.size(), std::numeric_limits<Count>::max() - count)) return;

  const size_t newCount = count + samples.size();
  T* grown = static_cast<T*>(heapMallocZeroed(newCount, sizeof(T)));
  T* tail = std::ranges::copy(samples, array ? std::copy_n(array, position, grown) : grown).out;
  if (array) std::copy(array + position, array + count, tail);
  heapFree(std::exchange(array, grown));
  count = static_cast<Count>(newCount);
}

// `sum` plus as many of the `length` elements from `start` on as there are, added in order.
inline float arraySum(const float* array, uint32_t count, uint32_t start, uint32_t length, float sum) {
  const uint64_t end = std::min<uint64_t>(array ? count : 0, uint64_t{start} + length);
  for (uint64_t i = start; i < end; ++i) sum += array[i];
  return sum;
}

// Appends a copy of `row` to an array of heap rows. Rows whose lengths are missing are dropped first.
//
// The two arrays are resized at every append, as they may have been allocated elsewhere at their exact size, but to a
// power of two: the heap then moves them only when that doubles, and a long run of appends stays linear.
template <std::unsigned_integral Count>
void rowsAppend(int32_t**& rows, Count& rowCount, Count*& rowLengths, std::span<const int32_t> row) {
  constexpr Count kMax = std::numeric_limits<Count>::max();
  if (row.empty() || row.size() > kMax) return;
  if (!rows || !rowLengths) {
    if (rows) std::for_each_n(rows, rowCount, heapFree);
    rowCount = 0;
  }
  if (rowCount == kMax) return;

  const size_t room = std::bit_ceil(rowCount + size_t{1});
  rows = reallocateArray(rows, room);
  rowLengths = reallocateArray(rowLengths, room);
  rows[rowCount] = reallocateArray<int32_t>(nullptr, row.size());
  std::ranges::copy(row, rows[rowCount]);
  rowLengths[rowCount++] = static_cast<Count>(row.size());
}

// The variants in use, by element type and width of the count.
inline constexpr auto& floatArrayErase16 = arrayErase<float, uint16_t>;
inline constexpr auto& floatArrayErase32 = arrayErase<float, uint32_t>;
inline constexpr auto& intArrayErase16 = arrayErase<int32_t, uint16_t>;
inline constexpr auto& floatArrayResize16 = arrayResize<float, uint16_t>;
inline constexpr auto& floatArrayResize32 = arrayResize<float, uint32_t>;
inline constexpr auto& intArrayResize16 = arrayResize<int32_t, uint16_t>;
inline constexpr auto& floatArraySum16 = arraySum;
inline constexpr auto& floatArraySum32 = arraySum;
inline constexpr auto& floatArrayInsertS16_16 = arrayInsert<float, uint16_t>;
inline constexpr auto& s16ArrayInsert32 = arrayInsert<int16_t, uint32_t>;
inline constexpr auto& s16ArrayInsert32b = s16ArrayInsert32;
inline constexpr auto& s16ArrayInsertI32 = arrayInsert<int16_t, int32_t>;
inline constexpr auto& intRowsAppend16 = rowsAppend<uint16_t>;
inline constexpr auto& intRowsAppend32 = rowsAppend<uint32_t>;

// Unlike the others, takes a null array as empty whatever its count says.
inline void floatArrayInsertS16_32(float*& array, uint32_t& count, size_t position, std::span<const int16_t> samples) {
  if (!array && !samples.empty() && position <= count) position = count = 0;
  arrayInsert(array, count, position, samples);
}

}  // namespace vrn
