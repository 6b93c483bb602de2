// Completes the scores of a float net to one for every state of its name set.
#pragma once

#include <span>

#include "core/records/names.h"

namespace vrn {

// `scores` starts with the net's outputs. Extra states get the score of their base, and extra outputs their value from
// `fillList` or else `fillValue`. If the set names still more states, those get `fillValue`, and each context-free
// state is raised to the best of its context-dependent ones.
//
// The mask is empty or has a byte for each score; 0 leaves an extra or context-free state alone. States outside
// `scores` are ignored.
void namesExpandScores(std::span<float> scores, const Names& names, std::span<const uint8_t> mask,
                       std::span<const float> fillList, float fillValue);

}  // namespace vrn
