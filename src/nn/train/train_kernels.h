// The inner loops of training, in one form for each width of vector.
//
// A vector's lanes always hold separate sums, each taken term by term in single precision, and no product is fused into
// a sum. For finite values every form therefore gives the same bits.
#pragma once

#include "core/base/memory.h"
#include "core/platform/cpu.h"

namespace vrn {

// A matrix in someone else's memory, row after row.
template <typename T>
struct RowsOf {
  T* data;
  size_t stride;

  T* operator[](size_t row) const { return data + row * stride; }
  operator RowsOf<const T>() const { return {data, stride}; }
};

using Rows = RowsOf<float>;
using ConstRows = RowsOf<const float>;

// out[r][c] = the sum over k, in order, of left(r, k) x right[k][c]. The output overlaps neither factor.
struct MatrixProduct {
  size_t rows;
  size_t columns;
  size_t terms;
  ConstRows left;
  bool leftTransposed = false;  // left(r, k) is left[k][r] in place of left[r][k].
  ConstRows right;
  Rows out;
};

// The running means of the gradients and of their squares, and what is left of the zeros they started from.
struct AdaptiveMoments {
  static constexpr float kMeanDecay = 0.9F;
  static constexpr float kSquareDecay = 0.999F;

  float* mean;
  float* square;
  float meanPower;
  float squarePower;
};

struct TrainKernels {
  void (*multiply)(const MatrixProduct& product);

  // to[c][r] = from[r][c].
  void (*transpose)(size_t rows, size_t columns, ConstRows from, Rows to);

  // The update rules. Each moves one weight for every gradient.
  void (*updatePlain)(std::span<const float> gradients, float rate, float* weights);
  void (*updateMomentum)(std::span<const float> gradients, float rate, float momentum, float* steps, float* weights);
  void (*updateAdaptive)(std::span<const float> gradients, float rate, AdaptiveMoments moments, float* weights);
};

// The widest form that needs no more than `level`.
const TrainKernels& selectTrainKernels(SimdLevel level = cpuSimdLevel());

// A zeroed matrix that starts on a cache line, so that the kernels' widest loads do not straddle two.
class AlignedMatrix {
 public:
  static constexpr size_t kLineFloats = 16;

  AlignedMatrix() = default;
  AlignedMatrix(size_t rows, size_t stride);
  AlignedMatrix(AlignedMatrix&&) = default;
  AlignedMatrix& operator=(AlignedMatrix&&) = default;

  Rows rows() const { return rows_; }

 private:
  Vector<float> storage_;
  Rows rows_{};
};

}  // namespace vrn
