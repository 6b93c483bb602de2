// The dot products under every net, and the choice between their plain and vector forms.
//
// Inputs are Q12. Integer sums wrap modulo 2^32, so every form gives the same bits. No kernel needs aligned or padded
// data, reads outside its rows, or allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/platform/cpu.h"

namespace vrn {

// The type of the weights says what they are, and how a row's scale turns its sum d into Q12:
//   uint8_t  two 4-bit codes, the low nibble first  (d x scale) / 3584, where the product wraps in 32 bits
//   int8_t   one 8-bit code                         (d x scale) >> 16
//   int16_t  one 16-bit code                        ((d >> 12) x scale) >> 9
template <typename Weight>
using DotKernel = int32_t (*)(const int16_t* x, const Weight* w, size_t n, uint16_t scale);

// out[r] is the dot product with the n weights at w + r x rowStride. With null `scales` it is the bare sum.
// With a mask, the rows whose byte is 0 are neither read nor written.
template <typename Weight>
using MatVecKernel = void (*)(int32_t* out, const int16_t* x, const Weight* w, size_t rows, size_t n, size_t rowStride,
                              const uint16_t* scales, const uint8_t* mask);

using FloatDotKernel = float (*)(const float* a, const float* b, size_t n);

// One step of gradient descent with momentum on a matrix of `rows` rows of n weights, and on its previous steps:
// prev[r][j] = lr x err[r] x x[j] + momentum x prev[r][j], and w[r][j] += prev[r][j].
using FloatAccumKernel = void (*)(float* w, size_t n, size_t rows, const float* x, const float* err, float lr,
                                  float* prev, float momentum);

// 2 on x86-64, where vector forms always exist; else 0.
int haveSIMD();
const char* simdAccelerationName();

// The widest form that this processor runs if `wantSimd`, else the plain one.
DotKernel<uint8_t> simdSelectDot4(bool wantSimd);
DotKernel<int8_t> simdSelectDot8(bool wantSimd);
DotKernel<int16_t> simdSelectDot16(bool wantSimd);
MatVecKernel<uint8_t> simdSelectMatVec4(bool wantSimd);
MatVecKernel<int8_t> simdSelectMatVec8(bool wantSimd);
MatVecKernel<int16_t> simdSelectMatVec16(bool wantSimd);

// The vector form keeps four partial sums in single precision on every processor, and the plain one is dotF32. They
// can differ in the last bits.
FloatDotKernel simdSelectDotFloat(bool wantSimd);
FloatAccumKernel simdSelectAccumFloat(bool wantSimd);

// Sums in double precision.
float dotF32(const float* a, const float* b, size_t n);

// The plain and the vector FloatAccumKernel, which give the same bits.
void accumFloat(float* w, size_t n, size_t rows, const float* x, const float* err, float lr, float* prev,
                float momentum);
void accumFloatSimd(float* w, size_t n, size_t rows, const float* x, const float* err, float lr, float* prev,
                    float momentum);

struct IntegerKernels {
  DotKernel<uint8_t> dot4;
  DotKernel<int8_t> dot8;
  DotKernel<int16_t> dot16;
  MatVecKernel<uint8_t> matVec4;
  MatVecKernel<int8_t> matVec8;
  MatVecKernel<int16_t> matVec16;
};

// The forms of one level, which must not be above cpuSimdLevel().
const IntegerKernels& integerKernels(SimdLevel level);

}  // namespace vrn
