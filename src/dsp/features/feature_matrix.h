// Normalising and resizing matrices of Q12 features, held either in one block or as an array of frame pointers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vrn {

// What each dimension is replaced by, with mean and variance taken over its frames. Any other value is None.
enum class MatrixNorm {
  None,
  Deviation,         // x / deviation
  MeanAndVariance,   // (x - mean) / variance
  MeanAndDeviation,  // (x - mean) / deviation
};

// With a stride of 0 the frames follow each other. Otherwise each dimension's values do, `stride` from the next's.
void featMatNormalize(std::span<int16_t> matrix, size_t dims, size_t frames, size_t stride, MatrixNorm mode);
void featRowsNormalize(std::span<int16_t* const> rows, size_t dims, MatrixNorm mode);

// Bilinear, with the corners kept. The frames follow each other in both; an empty source changes nothing.
void featMatResize(std::span<const int16_t> source, std::span<int16_t> destination, size_t sourceFrames,
                   size_t sourceDims, size_t frames, size_t dims);
void featRowsResize(std::span<const int16_t* const> source, std::span<int16_t* const> destination, size_t sourceDims,
                    size_t dims);

}  // namespace vrn
