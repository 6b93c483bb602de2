/*
 * Chooses between plain and vector kernels, and implements the float ones. The integer selectors
 * go through select, which takes one kernel out of the table for the processor's level. The float
 * selectors pick between two functions. Both paths pass through usesSimd, so a request for vector
 * forms still yields plain ones where haveSIMD is 0.
 */
#include "nn/engine/simd.h"

#include <cstring>

#include "nn/engine/kernel_plain.h"

namespace vrn {
namespace {

constexpr int kSse2Level = 2;

// Float sums depend on their order, so these kernels stay four wide whatever the processor offers.
constexpr size_t kFloatLanes = 4;
using Float4 [[gnu::vector_size(kFloatLanes * sizeof(float))]] = float;

// Copying by memcpy lets the kernels take floats at any alignment.
Float4 load4(const float* values) {
  Float4 lanes;
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

void store4(float* values, Float4 lanes) { std::memcpy(values, &lanes, sizeof lanes); }

float dotFloatSimd(const float* a, const float* b, size_t n) {
  Float4 sums{};
  size_t k = 0;
  for (; k + kFloatLanes <= n; k += kFloatLanes) sums += load4(a + k) * load4(b + k);
  // Left-over products join lane 0. With n = 6, products 0 to 3 go to the four lanes, then 4 and 5
  // are added to lane 0 before the lanes are summed in order. Another grouping would round
  // differently.
  float first = sums[0];
  for (; k < n; ++k) first += a[k] * b[k];
  return 0.0F + first + sums[1] + sums[2] + sums[3];
}

void accumulateRow(float* w, float* prev, const float* x, size_t n, float error, float momentum) {
  for (size_t j = 0; j < n; ++j) {
    // The new step replaces the old one before the weight moves by it. `error` already contains
    // the learning rate.
    prev[j] = error * x[j] + momentum * prev[j];
    w[j] += prev[j];
  }
}

bool usesSimd(bool wantSimd) { return wantSimd && haveSIMD() != 0; }

const IntegerKernels& select(bool wantSimd) {
  return integerKernels(usesSimd(wantSimd) ? cpuSimdLevel() : SimdLevel::Plain);
}

}  // namespace

int haveSIMD() { return VRN_X86 ? kSse2Level : 0; }

const char* simdAccelerationName() { return haveSIMD() ? "Using MMX acceleration" : "No SIMD acceleration"; }

const IntegerKernels& integerKernels([[maybe_unused]] SimdLevel level) {
#if VRN_X86
  // Levels are tested from the widest down, and one below Sse2 falls through to the plain table.
  if (level >= SimdLevel::Avx512) return kAvx512Kernels;
  if (level == SimdLevel::Avx2) return kAvx2Kernels;
  if (level == SimdLevel::Sse2) return kSse2Kernels;
#endif
  return kPlainKernels;
}

DotKernel<uint8_t> simdSelectDot4(bool wantSimd) { return select(wantSimd).dot4; }
DotKernel<int8_t> simdSelectDot8(bool wantSimd) { return select(wantSimd).dot8; }
DotKernel<int16_t> simdSelectDot16(bool wantSimd) { return select(wantSimd).dot16; }
MatVecKernel<uint8_t> simdSelectMatVec4(bool wantSimd) { return select(wantSimd).matVec4; }
MatVecKernel<int8_t> simdSelectMatVec8(bool wantSimd) { return select(wantSimd).matVec8; }
MatVecKernel<int16_t> simdSelectMatVec16(bool wantSimd) { return select(wantSimd).matVec16; }
FloatDotKernel simdSelectDotFloat(bool wantSimd) { return usesSimd(wantSimd) ? dotFloatSimd : dotF32; }
FloatAccumKernel simdSelectAccumFloat(bool wantSimd) { return usesSimd(wantSimd) ? accumFloatSimd : accumFloat; }

float dotF32(const float* a, const float* b, size_t n) {
  double sum = 0;
  // The products are formed in float; the accumulation alone is in double.
  for (size_t k = 0; k < n; ++k) sum += a[k] * b[k];
  return static_cast<float>(sum);
}

void accumFloat(float* w, size_t n, size_t rows, const float* x, const float* err, float lr, float* prev,
                float momentum) {
  for (size_t row = 0; row < rows; ++row) accumulateRow(w + row * n, prev + row * n, x, n, lr * err[row], momentum);
}

void accumFloatSimd(float* w, size_t n, size_t rows, const float* x, const float* err, float lr, float* prev,
                    float momentum) {
  for (size_t row = 0; row < rows; ++row, w += n, prev += n) {
    const float error = lr * err[row];
    size_t j = 0;
    for (; j + kFloatLanes <= n; j += kFloatLanes) {
      // Uses the same operations in the same order as accumulateRow, including lr x err[row]
      // formed once per row. The equality of bits between the two forms rests on this.
      const Float4 step = error * load4(x + j) + momentum * load4(prev + j);
      store4(prev + j, step);
      store4(w + j, load4(w + j) + step);
    }
    // Finishes the last n mod 4 weights: for n = 10 the loop stops at j = 8 and two remain.
    accumulateRow(w + j, prev + j, x + j, n - j, error, momentum);
  }
}

}  // namespace vrn
