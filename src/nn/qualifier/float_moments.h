// The statistics of a phrase's phones that open the feature vector of a floating-point qualifier.
#pragma once

#include <array>

#include "speech/seglist.h"

namespace vrn {

inline constexpr size_t kFloatMomentCount = 11;

// Of the scores and durations: the sums, the means, the score deviation, the correlation, the duration deviation, and
// the cube roots of the four third moments; all but the sums scaled as the nets were trained. Those that an empty list
// or equal scores leave undefined are not finite.
std::array<float, kFloatMomentCount> nnpqFloatMoments(std::span<const Segment> phones);

}  // namespace vrn
