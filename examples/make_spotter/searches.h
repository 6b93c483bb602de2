// Compiles phrases into phrase-spot searches, one for each operating point.
//
// A path through a phrase earns, in every frame, the net's log probability of its state plus a fixed allowance, so it
// gains while the speech fits and loses when it does not. The phrase is reported when a path has gained its threshold.
#pragma once

#include <span>
#include <vector>

#include "make_spotter/phrase.h"
#include "phones/phone_net.h"

namespace vrn::examples {

inline constexpr int kDefaultOperatingPoint = 5;

// The first is the strictest, and is operating point 1. Adds to the net's name set, which the searches are then bound
// to. Throws what the grammar compiler refuses.
std::vector<RcPtr<CntrObj>> compileSearches(std::span<const Phrase> phrases, PhoneNet& net);

}  // namespace vrn::examples
