// The limits and the logistic function of float nets, which training and evaluation must agree on.
#pragma once

#include <algorithm>
#include <cmath>

namespace vrn {

inline constexpr float kSumLimit = 100;  // A unit's sum is held to this, either way.
inline constexpr float kClipLevel = 2;   // The top of a clipped ReLU.
inline constexpr float kSigmoidOfZero = 0.5F;

template <typename Real>
Real clampedSigmoid(Real sum) {
  return 1 / (1 + std::exp(-std::clamp<Real>(sum, -kSumLimit, kSumLimit)));
}

}  // namespace vrn
