// The PMVDR front end, step by step and with no regard for speed. The library has to match it bit for bit.
#pragma once

#include "dsp/features/pmvdr.h"

namespace vrn::test {

FeatureBatch plainPmvdr(const PmvdrConstants& constants, std::span<const int16_t> signal);

}  // namespace vrn::test
