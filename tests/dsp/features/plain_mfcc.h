// The MFCC front end one step at a time, over a whole signal: the oracle that the library matches bit for bit.
#pragma once

#include <vector>

#include "core/records/mfcc.h"

namespace vrn::test {

std::vector<int16_t> plainMfcc(const MfccConstants& constants, const std::vector<int16_t>& signal);

}  // namespace vrn::test
