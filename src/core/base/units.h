// Conversions between the units in which settings and results are given.
#pragma once

namespace vrn {

inline constexpr double kMsPerSecond = 1000;

}  // namespace vrn
