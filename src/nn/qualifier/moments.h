// The joint moments of the scores and durations of a phrase's phones, as nnPQ features.
#pragma once

#include <array>

#include "speech/seglist.h"

namespace vrn {

// With s a phone's score and d its duration, and S and D the two standardised:
//
//   sum s, sum d,   mean s, mean d,   deviation s, mean SD, deviation d,   the cube roots of mean SSS, SSD, SDD, DDD
//
// A model uses the first two, four or seven, or all. There is at least one phone; one without frames counts as zeros
// in the means and deviations, and not at all beyond them.
std::array<int16_t, 11> nnpqMoments(std::span<const Segment> phones);

}  // namespace vrn
