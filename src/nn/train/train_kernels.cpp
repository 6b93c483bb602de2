/*
 * Provides the numeric loops of training: matrix products, transposes and weight updates, gathered
 * into one table of functions for each instruction set, from which selectTrainKernels picks. Wide
 * products hand matrices with too few columns to the next narrower version, down to the plain
 * loop. Tiles and squares that do not fit at an edge are moved back over finished work and compute
 * it again, so outputs must not overlap inputs.
 */
#include "nn/train/train_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The loops are written once and inlined into a wrapper for each instruction set, which decides their vector width.
#define VRN_KERNEL [[gnu::always_inline]] inline

namespace vrn {
namespace {

// Keeps the quotient finite while a weight's gradients have all been zero: 0 / 1e-8 is 0, where 0
// / 0 would be NaN.
constexpr float kAdaptiveEpsilon = 1e-8F;

template <size_t kLanes>
struct FloatVector {
  typedef float Type __attribute__((vector_size(kLanes * sizeof(float))));  // NOLINT(modernize-use-using)
};

void multiplyPlain(const MatrixProduct& p) {
  for (size_t r = 0; r < p.rows; ++r) {
    float* __restrict out = p.out[r];
    std::fill_n(out, p.columns, 0.0F);
    for (size_t k = 0; k < p.terms; ++k) {
      const float factor = p.leftTransposed ? p.left[k][r] : p.left[r][k];
      if (factor == 0) continue;
      const float* right = p.right[k];
      for (size_t c = 0; c < p.columns; ++c) out[c] += right[c] * factor;
    }
  }
}

// A tile of the product, whose sums stay in registers through all the terms. Here a zero factor costs less than a test
// for it would.
template <size_t kLanes, size_t kRows, size_t kVectors>
VRN_KERNEL void multiplyTile(const MatrixProduct& p, size_t row, size_t column) {
  using Lanes = typename FloatVector<kLanes>::Type;
  // The two steps let one loop read `left` either way: transposed, the next row lies one element
  // on and the next term a stride on.
  const size_t rowStep = p.leftTransposed ? 1 : p.left.stride;
  const size_t termStep = p.leftTransposed ? p.left.stride : 1;
  const float* left = p.left.data + row * rowStep;
  const float* right = p.right.data + column;
  const Rows out{p.out[row] + column, p.out.stride};

  Lanes sums[kRows][kVectors] = {};
  for (size_t k = 0; k < p.terms; ++k) {
    Lanes values[kVectors];
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) {
      Lanes loaded;
      std::memcpy(&loaded, right + k * p.right.stride + v * kLanes, sizeof(Lanes));
      values[v] = loaded;
    }
#pragma GCC unroll 8
    for (size_t r = 0; r < kRows; ++r) {
      const float factor = left[r * rowStep + k * termStep];
#pragma GCC unroll 8
      for (size_t v = 0; v < kVectors; ++v) sums[r][v] += values[v] * factor;
    }
  }
#pragma GCC unroll 8
  for (size_t r = 0; r < kRows; ++r) {
#pragma GCC unroll 8
    for (size_t v = 0; v < kVectors; ++v) {
      const Lanes sum = sums[r][v];
      std::memcpy(out[r] + v * kLanes, &sum, sizeof(Lanes));
    }
  }
}

// The columns from `column` on, in ever narrower tiles. A tile overwrites its outputs, so a ragged edge is covered by
// moving the last one back over what is done already.
template <size_t kLanes, size_t kRows, size_t kVectors>
VRN_KERNEL void multiplyStrip(const MatrixProduct& p, size_t row, size_t column = 0) {
  constexpr size_t kWidth = kLanes * kVectors;
  // Goes on while the rest needs all kVectors vectors, the last perhaps in part. With 8 lanes, 2
  // vectors and 21 columns, one tile takes columns 0 to 15, then the one-vector strip takes 13 to
  // 20. The first test keeps p.columns - kWidth from wrapping below zero.
  while (p.columns >= kWidth && column + kWidth - kLanes < p.columns) {
    multiplyTile<kLanes, kRows, kVectors>(p, row, std::min(column, p.columns - kWidth));
    column += kWidth;
  }
  if constexpr (kVectors > 1) multiplyStrip<kLanes, kRows, kVectors - 1>(p, row, column);
}

// Six rows of two vectors, with their operands, fill sixteen registers; six of four fill thirty-two.
template <size_t kLanes, size_t kVectors>
VRN_KERNEL void multiplyTiled(const MatrixProduct& p, void (*narrower)(const MatrixProduct&)) {
  constexpr size_t kRows = 6;
  // The narrowest strip needs at least one full vector of columns. From 16 lanes, 10 columns go to
  // the 8-lane version and 3 end in the plain loop.
  if (p.columns < kLanes) {
    narrower(p);
  } else if (p.rows < kRows) {
    for (size_t row = 0; row < p.rows; ++row) multiplyStrip<kLanes, 1, kVectors>(p, row);
  } else {
    for (size_t row = 0; row < p.rows; row += kRows) {
      // Fourteen rows are done from 0, 6 and 8, the last tile repeating rows 8 to 11 with the same
      // results.
      multiplyStrip<kLanes, kRows, kVectors>(p, std::min(row, p.rows - kRows));
    }
  }
}

// The compiler's own four lanes, which every supported processor has.
void multiplyNarrow(const MatrixProduct& p) { multiplyTiled<4, 2>(p, multiplyPlain); }

void transposePlain(size_t rows, size_t columns, ConstRows from, Rows to) {
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) to[c][r] = from[r][c];
  }
}

VRN_KERNEL void transposeSquare(ConstRows from, Rows to) {
  using Lanes = FloatVector<4>::Type;
  Lanes in[4];
#pragma GCC unroll 4
  for (size_t r = 0; r < 4; ++r) std::memcpy(&in[r], from[r], sizeof(Lanes));
  // Indices 0 to 3 pick from the first operand and 4 to 7 from the second. With rows a, b, c and d
  // this gives a0 b0 a1 b1, which the second round joins with c0 d0 c1 d1 into a0 b0 c0 d0.
  const Lanes upperLeft = __builtin_shufflevector(in[0], in[1], 0, 4, 1, 5);
  const Lanes upperRight = __builtin_shufflevector(in[0], in[1], 2, 6, 3, 7);
  const Lanes lowerLeft = __builtin_shufflevector(in[2], in[3], 0, 4, 1, 5);
  const Lanes lowerRight = __builtin_shufflevector(in[2], in[3], 2, 6, 3, 7);
  const Lanes out[4] = {__builtin_shufflevector(upperLeft, lowerLeft, 0, 1, 4, 5),
                        __builtin_shufflevector(upperLeft, lowerLeft, 2, 3, 6, 7),
                        __builtin_shufflevector(upperRight, lowerRight, 0, 1, 4, 5),
                        __builtin_shufflevector(upperRight, lowerRight, 2, 3, 6, 7)};
#pragma GCC unroll 4
  for (size_t c = 0; c < 4; ++c) std::memcpy(to[c], &out[c], sizeof(Lanes));
}

// In squares of four, down bands one cache line high, so that each line of the output is finished in one visit.
void transposeTiled(size_t rows, size_t columns, ConstRows from, Rows to) {
  constexpr size_t kSide = 4;
  if (rows < kSide || columns < kSide) return transposePlain(rows, columns, from, to);
  for (size_t band = 0; band < rows; band += AlignedMatrix::kLineFloats) {
    const size_t bandEnd = std::min(band + AlignedMatrix::kLineFloats, rows);
    for (size_t column = 0; column < columns; column += kSide) {
      // The last square is pulled back inside: ten columns are taken at 0, 4 and 6. That needs at
      // least four of them, hence the plain fallback above.
      const size_t c = std::min(column, columns - kSide);
      for (size_t row = band; row < bandEnd; row += kSide) {
        const size_t r = std::min(row, rows - kSide);
        transposeSquare({from[r] + c, from.stride}, {to[c] + r, to.stride});
      }
    }
  }
}

VRN_KERNEL void updatePlain(std::span<const float> gradients, float rate, float* __restrict weights) {
  for (size_t i = 0; i < gradients.size(); ++i) weights[i] += -rate * gradients[i];
}

// Each step keeps a part of the one before: a last step of 1, momentum 0.9, rate 0.1 and gradient
// 2 give 0.9 - 0.2 = 0.7. The caller must therefore keep `steps` between calls.
VRN_KERNEL void updateMomentum(std::span<const float> gradients, float rate, float momentum, float* __restrict steps,
                               float* __restrict weights) {
  for (size_t i = 0; i < gradients.size(); ++i) {
    steps[i] = momentum * steps[i] + -rate * gradients[i];
    weights[i] += steps[i];
  }
}

template <bool kCorrected>
VRN_KERNEL void moveByMoments(std::span<const float> gradients, float rate, AdaptiveMoments moments,
                              float* __restrict weights) {
  constexpr float kMeanDecay = AdaptiveMoments::kMeanDecay;
  constexpr float kSquareDecay = AdaptiveMoments::kSquareDecay;
  // Makes up for moments that start at zero. On the first mini-batch, with the powers equal to the
  // decays, mean / meanShare is the gradient itself and the root is its size, so a weight moves by
  // about `rate` unless its gradient is tiny.
  const float meanShare = kCorrected ? 1 - moments.meanPower : 1;
  const float squareShare = kCorrected ? 1 - moments.squarePower : 1;
  float* __restrict mean = moments.mean;
  float* __restrict square = moments.square;
  for (size_t i = 0; i < gradients.size(); ++i) {
    const float gradient = gradients[i];
    mean[i] = (1 - kMeanDecay) * gradient + kMeanDecay * mean[i];
    square[i] = (1 - kSquareDecay) * gradient * gradient + kSquareDecay * square[i];
    weights[i] += (-rate * mean[i] / meanShare) / (std::sqrt(square[i] / squareShare) + kAdaptiveEpsilon);
  }
}

// The powers vanish within some fifteen mini-batches, and two of the three divisions with them.
VRN_KERNEL void updateAdaptive(std::span<const float> gradients, float rate, AdaptiveMoments moments, float* weights) {
  // Tests the rounded difference, not the powers: once a power is below about 3e-8, 1 minus it is
  // exactly 1 in a float, and dividing by it changes nothing.
  if (1 - moments.meanPower == 1 && 1 - moments.squarePower == 1) {
    moveByMoments<false>(gradients, rate, moments, weights);
  } else {
    moveByMoments<true>(gradients, rate, moments, weights);
  }
}

// The loop is a template argument, not a pointer passed at run time, so its body can be inlined
// here. Args follow from the type of the table's slot.
template <auto kLoop, typename... Args>
void onBaseline(Args... args) {
  kLoop(args...);
}

constexpr TrainKernels kPlain{multiplyPlain, transposePlain, onBaseline<updatePlain>, onBaseline<updateMomentum>,
                              onBaseline<updateAdaptive>};
constexpr TrainKernels kNarrow{multiplyNarrow, transposeTiled, kPlain.updatePlain, kPlain.updateMomentum,
                               kPlain.updateAdaptive};

#if VRN_X86
template <auto kLoop, typename... Args>
VRN_TARGET_AVX2 void onAvx2(Args... args) {
  kLoop(args...);
}

template <auto kLoop, typename... Args>
VRN_TARGET_AVX512 void onAvx512(Args... args) {
  kLoop(args...);
}

VRN_TARGET_AVX2 void multiplyAvx2(const MatrixProduct& p) { multiplyTiled<8, 2>(p, multiplyNarrow); }
VRN_TARGET_AVX512 void multiplyAvx512(const MatrixProduct& p) { multiplyTiled<16, 4>(p, multiplyAvx2); }

constexpr TrainKernels kAvx2{multiplyAvx2, transposeTiled, onAvx2<updatePlain>, onAvx2<updateMomentum>,
                             onAvx2<updateAdaptive>};
constexpr TrainKernels kAvx512{multiplyAvx512, transposeTiled, onAvx512<updatePlain>, onAvx512<updateMomentum>,
                               onAvx512<updateAdaptive>};
#endif

}  // namespace

// The level must be one that the processor supports, or the chosen table would run illegal
// instructions. The tables are static, so the reference stays valid.
const TrainKernels& selectTrainKernels(SimdLevel level) {
#if VRN_X86
  if (level >= SimdLevel::Avx512) return kAvx512;
  if (level >= SimdLevel::Avx2) return kAvx2;
#endif
  return level >= SimdLevel::Sse2 ? kNarrow : kPlain;
}

// The extra line of floats leaves room for std::align to move the start up to a boundary. Later
// rows are aligned too only if `stride` is a multiple of kLineFloats. rows_ points into storage_
// and is valid only as long as that allocation.
AlignedMatrix::AlignedMatrix(size_t rows, size_t stride) : storage_(heapArraySize(rows, stride) + kLineFloats) {
  void* start = storage_.data();
  size_t space = storage_.size() * sizeof(float);
  rows_ = {static_cast<float*>(std::align(kLineFloats * sizeof(float), 0, start, space)), stride};
}

}  // namespace vrn
