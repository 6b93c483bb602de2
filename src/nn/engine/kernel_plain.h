// The arithmetic that all forms of the integer kernels share, and the tables in which each instruction set offers them.
#pragma once

#include "core/base/arithmetic.h"
#include "nn/engine/simd.h"

namespace vrn {

inline constexpr int kNibbleBits = 4;

// Code k of a row.
constexpr int32_t codeAt(const int8_t* row, size_t k) { return row[k]; }
constexpr int32_t codeAt(const int16_t* row, size_t k) { return row[k]; }
constexpr int32_t codeAt(const uint8_t* row, size_t k) {
  const uint8_t pair = row[k / 2];
  // The cast to int8_t puts the nibble's own top bit in the sign position, so the right shift
  // brings copies of it down. For the byte 0x3F, code 0 is 0xF0, which is -16 >> 4 = -1, and code
  // 1 is 63 >> 4 = 3.
  return static_cast<int8_t>(k % 2 == 0 ? pair << kNibbleBits : pair) >> kNibbleBits;
}

template <typename Weight>
inline constexpr size_t kCodesPerWeight = std::is_same_v<Weight, uint8_t> ? 2 : 1;

template <typename Weight>
constexpr int32_t scaleSum(int32_t sum, uint16_t scale) {
  if constexpr (std::is_same_v<Weight, uint8_t>) {
    constexpr int32_t kUnit = 7 * 512;
    // Division rounds towards zero where the shifts below round down: sum -1 with scale 1 gives 0
    // here, but -1 for int8_t weights. A shift cannot replace it without changing results.
    return wrappingMul(sum, scale) / kUnit;
  } else if constexpr (std::is_same_v<Weight, int8_t>) {
    return wrap32(int64_t{sum} * scale >> 16);
  } else {
    return wrap32(int64_t{sum >> 12} * scale >> 9);
  }
}

template <typename Weight>
constexpr int32_t plainSum(const int16_t* x, const Weight* w, size_t n) {
  int32_t sum = 0;
  // A product of two 16-bit values is at most 2^30 and fits in int32_t, so the addition alone
  // needs to wrap.
  for (size_t k = 0; k < n; ++k) sum = wrappingAdd(sum, x[k] * codeAt(w, k));
  return sum;
}

template <typename Weight>
int32_t plainDot(const int16_t* x, const Weight* w, size_t n, uint16_t scale) {
  return scaleSum<Weight>(plainSum(x, w, n), scale);
}

template <typename Weight>
void plainMatVec(int32_t* out, const int16_t* x, const Weight* w, size_t rows, size_t n, size_t rowStride,
                 const uint16_t* scales, const uint8_t* mask) {
  for (size_t row = 0; row < rows; ++row) {
    if (mask && !mask[row]) continue;
    const int32_t sum = plainSum(x, w + row * rowStride, n);
    out[row] = scales ? scaleSum<Weight>(sum, scales[row]) : sum;
  }
}

// The type of the member being initialized picks the weight type of plainDot and plainMatVec.
inline constexpr IntegerKernels kPlainKernels{plainDot, plainDot, plainDot, plainMatVec, plainMatVec, plainMatVec};

#if VRN_X86
extern const IntegerKernels kSse2Kernels;
extern const IntegerKernels kAvx2Kernels;
extern const IntegerKernels kAvx512Kernels;
#endif

}  // namespace vrn
