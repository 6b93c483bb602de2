// The vector instructions that this processor has. The library is built for the baseline of its architecture; a wider
// kernel is compiled under one of the attributes below and chosen at run time, and a plain form always exists.
#pragma once

#if defined(__x86_64__)
#define VRN_X86 1
#define VRN_TARGET_AVX2 [[gnu::target("avx2")]]
#define VRN_TARGET_AVX512 [[gnu::target("avx512f,avx512bw,avx512dq,avx512vl")]]
#define VRN_TARGET_POPCNT [[gnu::target("popcnt")]]
#else
#define VRN_X86 0
#endif

namespace vrn {

// Each level includes those before it.
enum class SimdLevel { Plain, Sse2, Avx2, Avx512 };

SimdLevel cpuSimdLevel();

// Whether the processor counts the ones of a word in one instruction; without it, every count is a library call.
bool cpuHasPopcount();

}  // namespace vrn
