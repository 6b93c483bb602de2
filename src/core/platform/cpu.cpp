#include "core/platform/cpu.h"

namespace vrn {

SimdLevel cpuSimdLevel() {
#if VRN_X86
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return SimdLevel::Sse2;
  const bool hasAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
  if (!hasAvx512) return SimdLevel::Avx2;
  return __builtin_cpu_supports("avx512vnni") ? SimdLevel::Avx512Vnni : SimdLevel::Avx512;
#else
  return SimdLevel::Plain;
#endif
}

}  // namespace vrn
