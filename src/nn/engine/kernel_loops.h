// The integer kernels, written once for vectors of any width. A source file defines VRN_KERNEL_TARGET as the attribute
// of its instruction set, includes this, and describes that set as a class:
//
//   Vec, kLanes        a vector, and how many 16-bit values it holds
//   kNarrower          the kernels for rows shorter than that
//   load(p)            kLanes inputs or codes, each widened to 16 bits
//   keep(v, bits)      v & bits
//   multiplyAdd(s,x,w) s + the products of x and w, added in pairs into 32-bit lanes, without saturation
//   fold(s)            the 32-bit lanes added down to four
//
// Rows are not padded. The last vector of a row therefore ends where the row ends and overlaps the one before it; the
// inputs that were counted already are cleared. Four rows share each load of the input.
#pragma once

#include <immintrin.h>

#include <array>

#include "nn/engine/kernel_plain.h"

namespace vrn {
namespace {  // Each instruction set gets a copy of its own.

constexpr size_t kRowsAtOnce = 4;
constexpr size_t kMaxLanes = 32;

// A window on this selects the last lanes of a vector.
constexpr auto kClearThenKeep = [] {
  std::array<int16_t, 2 * kMaxLanes> lanes{};
  for (size_t i = kMaxLanes; i < lanes.size(); ++i) lanes[i] = -1;
  return lanes;
}();

// The vector of the totals of four vectors.
VRN_KERNEL_TARGET inline __m128i totals(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// An input of at least one vector, cut up for its products with rows.
template <typename Isa, typename Weight>
class VectorInput {
  using Vec = typename Isa::Vec;
  static constexpr size_t kLanes = Isa::kLanes;
  static constexpr size_t kCodes = kCodesPerWeight<Weight>;

 public:
  VRN_KERNEL_TARGET VectorInput(const int16_t* x, size_t n)
      : x_(x),
        n_(n),
        last_(n - n % kCodes - kLanes),
        lastInputs_(Isa::keep(Isa::load(x + last_), Isa::load(&kClearThenKeep[kMaxLanes - overlap()]))) {}

  VRN_KERNEL_TARGET int32_t sum(const Weight* row) const {
    Vec s = Isa::multiplyAdd(Vec{}, lastInputs_, codes(row, last_));
    for (size_t k = 0; k < last_; k += kLanes) s = Isa::multiplyAdd(s, Isa::load(x_ + k), codes(row, k));
    const __m128i lanes = Isa::fold(s);
    return wrappingAdd(_mm_cvtsi128_si32(totals(lanes, lanes, lanes, lanes)), oddProduct(row));
  }

  VRN_KERNEL_TARGET std::array<int32_t, kRowsAtOnce> sums(const Weight* a, const Weight* b, const Weight* c,
                                                          const Weight* d) const {
    Vec sumA = Isa::multiplyAdd(Vec{}, lastInputs_, codes(a, last_));
    Vec sumB = Isa::multiplyAdd(Vec{}, lastInputs_, codes(b, last_));
    Vec sumC = Isa::multiplyAdd(Vec{}, lastInputs_, codes(c, last_));
    Vec sumD = Isa::multiplyAdd(Vec{}, lastInputs_, codes(d, last_));
    for (size_t k = 0; k < last_; k += kLanes) {
      const Vec inputs = Isa::load(x_ + k);
      sumA = Isa::multiplyAdd(sumA, inputs, codes(a, k));
      sumB = Isa::multiplyAdd(sumB, inputs, codes(b, k));
      sumC = Isa::multiplyAdd(sumC, inputs, codes(c, k));
      sumD = Isa::multiplyAdd(sumD, inputs, codes(d, k));
    }
    const __m128i even = totals(Isa::fold(sumA), Isa::fold(sumB), Isa::fold(sumC), Isa::fold(sumD));
    const __m128i odd = _mm_setr_epi32(oddProduct(a), oddProduct(b), oddProduct(c), oddProduct(d));
    std::array<int32_t, kRowsAtOnce> result;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result.data()), _mm_add_epi32(even, odd));
    return result;
  }

 private:
  VRN_KERNEL_TARGET static Vec codes(const Weight* row, size_t k) { return Isa::load(row + k / kCodes); }

  size_t overlap() const { return (kLanes - last_ % kLanes) % kLanes; }

  // A vector starts on a whole byte, which leaves over the last code of an odd row of nibbles.
  int32_t oddProduct(const Weight* row) const { return n_ % kCodes != 0 ? x_[n_ - 1] * codeAt(row, n_ - 1) : 0; }

  const int16_t* x_;
  size_t n_;
  size_t last_;  // Where the last vector starts.
  Vec lastInputs_;
};

template <typename Isa, typename Weight, DotKernel<Weight> IntegerKernels::*kSlot>
VRN_KERNEL_TARGET int32_t vectorDot(const int16_t* x, const Weight* w, size_t n, uint16_t scale) {
  if (n < Isa::kLanes) return (Isa::kNarrower.*kSlot)(x, w, n, scale);
  return scaleSum<Weight>(VectorInput<Isa, Weight>(x, n).sum(w), scale);
}

template <typename Isa, typename Weight, MatVecKernel<Weight> IntegerKernels::*kSlot>
VRN_KERNEL_TARGET void vectorMatVec(int32_t* out, const int16_t* x, const Weight* w, size_t rows, size_t n,
                                    size_t rowStride, const uint16_t* scales, const uint8_t* mask) {
  if (n < Isa::kLanes) return (Isa::kNarrower.*kSlot)(out, x, w, rows, n, rowStride, scales, mask);

  const VectorInput<Isa, Weight> input(x, n);
  const auto store = [=](size_t row, int32_t sum) { out[row] = scales ? scaleSum<Weight>(sum, scales[row]) : sum; };
  const auto selectedFrom = [=](size_t row) {
    while (mask && row < rows && !mask[row]) ++row;
    return row;
  };

  size_t a = selectedFrom(0);
  for (;;) {
    const size_t b = selectedFrom(a + 1);
    const size_t c = selectedFrom(b + 1);
    const size_t d = selectedFrom(c + 1);
    if (d >= rows) break;
    const auto sums = input.sums(w + a * rowStride, w + b * rowStride, w + c * rowStride, w + d * rowStride);
    store(a, sums[0]);
    store(b, sums[1]);
    store(c, sums[2]);
    store(d, sums[3]);
    a = selectedFrom(d + 1);
  }
  for (; a < rows; a = selectedFrom(a + 1)) store(a, input.sum(w + a * rowStride));
}

template <typename Isa>
constexpr IntegerKernels kVectorKernels{
    vectorDot<Isa, uint8_t, &IntegerKernels::dot4>,      vectorDot<Isa, int8_t, &IntegerKernels::dot8>,
    vectorDot<Isa, int16_t, &IntegerKernels::dot16>,     vectorMatVec<Isa, uint8_t, &IntegerKernels::matVec4>,
    vectorMatVec<Isa, int8_t, &IntegerKernels::matVec8>, vectorMatVec<Isa, int16_t, &IntegerKernels::matVec16>,
};

}  // namespace
}  // namespace vrn
