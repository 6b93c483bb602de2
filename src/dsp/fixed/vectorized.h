// Runs plain loops with the vector instructions of the processor at hand.
#pragma once

#include "core/platform/cpu.h"

namespace vrn {

#if VRN_X86
namespace detail {
template <typename Loops>
VRN_TARGET_AVX2 [[gnu::flatten]] auto compiledForAvx2(Loops loops) {
  return loops();
}
}  // namespace detail
#endif

// Calls `loops`. It is compiled once more, with all that it inlines, for each wider instruction set; being the same
// source, every form gives the same result.
template <typename Loops>
auto vectorized([[maybe_unused]] SimdLevel level, Loops loops) {
#if VRN_X86
  if (level >= SimdLevel::Avx2) return detail::compiledForAvx2(loops);
#endif
  return loops();
}

}  // namespace vrn
