#include "dsp/features/feature_matrix.h"

#include <cmath>

#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

constexpr float kSmallestVariance = 0.00001F;

// Here and below, a matrix is a function from (frame, dimension) to a reference.
template <typename Matrix>
void normalize(Matrix at, size_t dims, size_t frames, MatrixNorm mode) {
  if (frames == 0 || mode < MatrixNorm::Deviation || mode > MatrixNorm::MeanAndDeviation) return;
  for (size_t dim = 0; dim < dims; ++dim) {
    const auto value = [&](size_t frame) { return static_cast<float>(at(frame, dim)) / kOneQ12; };
    float sum = 0;
    float sumOfSquares = 0;
    for (size_t frame = 0; frame < frames; ++frame) {
      sum += value(frame);
      sumOfSquares += value(frame) * value(frame);
    }
    const float mean = sum / static_cast<float>(frames);
    float variance = sumOfSquares / static_cast<float>(frames) - mean * mean;
    if (variance <= 0) variance = kSmallestVariance;

    const float offset = mode == MatrixNorm::Deviation ? 0 : mean;
    const float divisor = mode == MatrixNorm::MeanAndVariance ? variance : std::sqrt(variance);
    for (size_t frame = 0; frame < frames; ++frame) {
      const float x = (value(frame) - offset) / divisor;
      at(frame, dim) = saturate16(x * kOneQ12 + (x < 0 ? -0.5F : 0.5F));
    }
  }
}

struct Shape {
  size_t frames;
  size_t dims;
};

// Where an index of the destination falls on an axis of the source.
struct Between {
  Between(size_t index, size_t count, size_t sourceCount) {
    const float step = count > 1 ? static_cast<float>(sourceCount - 1) / static_cast<float>(count - 1) : 0;
    const float position = static_cast<float>(index) * step;
    low = std::min(static_cast<size_t>(position), sourceCount - 1);
    high = std::min(low + 1, sourceCount - 1);
    fraction = position - static_cast<float>(low);
  }

  float mix(float atLow, float atHigh) const { return atLow * (1 - fraction) + atHigh * fraction; }

  size_t low;
  size_t high;
  float fraction;
};

template <typename Source, typename Destination>
void resize(Source source, Shape from, Destination destination, Shape to) {
  if (from.frames == 0 || from.dims == 0) return;
  for (size_t dim = 0; dim < to.dims; ++dim) {
    const Between across(dim, to.dims, from.dims);
    for (size_t frame = 0; frame < to.frames; ++frame) {
      const Between along(frame, to.frames, from.frames);
      const auto column = [&](size_t d) { return along.mix(source(along.low, d), source(along.high, d)); };
      destination(frame, dim) = wrap16(std::lround(across.mix(column(across.low), column(across.high))));
    }
  }
}

template <typename T>
auto strided(std::span<T> values, size_t frameStride, size_t dimStride) {
  return [=](size_t frame, size_t dim) -> T& { return values[frame * frameStride + dim * dimStride]; };
}

template <typename T>
auto byRows(std::span<T* const> rows) {
  return [=](size_t frame, size_t dim) -> T& { return rows[frame][dim]; };
}

}  // namespace

void featMatNormalize(std::span<int16_t> matrix, size_t dims, size_t frames, size_t stride, MatrixNorm mode) {
  normalize(stride == 0 ? strided(matrix, dims, 1) : strided(matrix, 1, stride), dims, frames, mode);
}

void featRowsNormalize(std::span<int16_t* const> rows, size_t dims, MatrixNorm mode) {
  normalize(byRows(rows), dims, rows.size(), mode);
}

void featMatResize(std::span<const int16_t> source, std::span<int16_t> destination, size_t sourceFrames,
                   size_t sourceDims, size_t frames, size_t dims) {
  resize(strided(source, sourceDims, 1), {sourceFrames, sourceDims}, strided(destination, dims, 1), {frames, dims});
}

void featRowsResize(std::span<const int16_t* const> source, std::span<int16_t* const> destination, size_t sourceDims,
                    size_t dims) {
  resize(byRows(source), {source.size(), sourceDims}, byRows(destination), {destination.size(), dims});
}

}  // namespace vrn
