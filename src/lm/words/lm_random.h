// The random draws of the language-model tools, in 0..32767 on every platform, from the process-wide source of the
// C library (which srand seeds).
#pragma once

#include <cstdlib>

namespace vrn {

inline constexpr int kLmRandMax = 0x7FFF;

inline int lm_rand() { return std::rand() & kLmRandMax; }

}  // namespace vrn
