// Rounding of floating-point values that does not depend on the processor's rounding mode.
#pragma once

#include <cmath>

namespace vrn {

// To the nearest whole number, halves upwards.
inline double roundHalfUp(double value) { return std::floor(value + 0.5); }

// The half is added in double precision: in single, the largest value below 0.5 would round up.
inline float roundHalfAway(float value) {
  const double wide = value;
  return static_cast<float>(wide < 0 ? std::ceil(wide - 0.5) : std::floor(wide + 0.5));
}

}  // namespace vrn
