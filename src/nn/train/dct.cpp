/*
 * Transforms a vector by multiplying it with a cosine matrix that the constructor computes once
 * for each direction. The 16-bit versions convert to float, run the float one and convert back.
 * Intermediate values live in members, so one object serves one caller at a time.
 */
#include "nn/train/dct.h"

#include <cmath>
#include <numbers>

#include "core/base/arithmetic.h"
#include "nn/train/train_data.h"

namespace vrn {

CosineTransform::CosineTransform(size_t length)
    : length_(length), forward_(length * length), inverse_(length * length), sums_(length), converted_(length) {
  for (size_t m = 0; m < length; ++m) {
    for (size_t k = 0; k < length; ++k) {
      const double angle =
          std::numbers::pi * static_cast<double>(m) * (static_cast<double>(k) + 0.5) / static_cast<double>(length);
      // The inverse is the transpose, which holds only because the basis is orthonormal; the
      // 1/sqrt(2) for m = 0 is needed for that. At length 2, (3, 1) gives about (2.83, 1.41), and
      // the inverse returns (3, 1).
      forward_[k * length + m] = inverse_[m * length + k] =
          static_cast<float>(m == 0 ? 1 / std::numbers::sqrt2 : std::cos(angle));
    }
  }
}

void CosineTransform::nnDctF32(float* out, const float* in) { apply(forward_, out, in); }
void CosineTransform::nnDctS16(int16_t* out, const int16_t* in) { apply(forward_, out, in); }
void CosineTransform::nnIdctF32(float* out, const float* in) { apply(inverse_, out, in); }
void CosineTransform::nnIdctS16(int16_t* out, const int16_t* in) { apply(inverse_, out, in); }

void CosineTransform::apply(const Vector<float>& basis, float* out, const float* in) {
  // The product goes to sums_ and not to `out`, which may be the input that is still being read.
  kernels_.multiply({.rows = 1,
                     .columns = length_,
                     .terms = length_,
                     .left = {in, length_},
                     .right = {basis.data(), length_},
                     .out = {sums_.data(), length_}});
  const double scale = std::sqrt(2 / static_cast<double>(length_));
  for (size_t i = 0; i < length_; ++i) out[i] = static_cast<float>(scale * sums_[i]);
}

void CosineTransform::apply(const Vector<float>& basis, int16_t* out, const int16_t* in) {
  for (size_t i = 0; i < length_; ++i) converted_[i] = in[i] / kFeatureUnit;
  // Works in place thanks to sums_ in the float version.
  apply(basis, converted_.data(), converted_.data());
  for (size_t i = 0; i < length_; ++i) out[i] = saturate16(converted_[i] * kFeatureUnit);
}

}  // namespace vrn
