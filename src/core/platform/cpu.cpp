/*
 * Asks the processor what it supports: Avx512 takes AVX2 and all four subsets that its kernels are
 * compiled for, and x86-64 without AVX2 counts as Sse2.
 */
#include "core/platform/cpu.h"

namespace vrn {

SimdLevel cpuSimdLevel() {
#if VRN_X86
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return SimdLevel::Sse2;
  const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  return hasAvx512 ? SimdLevel::Avx512 : SimdLevel::Avx2;
#else
  return SimdLevel::Plain;
#endif
}

bool cpuHasPopcount() {
#if VRN_X86
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace vrn
