/*
 * Supplies the AVX-512 operations for the same loops, 32 inputs at a time; shorter rows go to the
 * AVX2 kernels, which pass on those under 16.
 */
#include "core/platform/cpu.h"

#if VRN_X86
#if !defined(__clang__)
// GCC 12 takes the deliberately undefined vectors in its own intrinsics for mistakes.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define VRN_KERNEL_TARGET VRN_TARGET_AVX512
#include "nn/engine/kernel_loops.h"

namespace vrn {
namespace {

struct Avx512 {
  using Vec = __m512i;
  // Equal to kMaxLanes, the widest vector that a window on kClearThenKeep can serve.
  static constexpr size_t kLanes = 32;
  static constexpr const IntegerKernels& kNarrower = kAvx2Kernels;

  VRN_KERNEL_TARGET static Vec load(const int16_t* values) { return _mm512_loadu_si512(values); }

  VRN_KERNEL_TARGET static Vec load(const int8_t* codes) {
    return _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes)));
  }

  VRN_KERNEL_TARGET static Vec load(const uint8_t* codes) {
    // Sixteen bytes hold 32 codes, low nibble first: 0x81 gives 1, then -8.
    const Vec bytes = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
    return _mm512_srai_epi16(_mm512_or_si512(_mm512_slli_epi32(bytes, 12), _mm512_slli_epi32(bytes, 24)), 12);
  }

  VRN_KERNEL_TARGET static Vec keep(Vec v, Vec bits) { return _mm512_and_si512(v, bits); }

  // Lanes wrap modulo 2^32, so the order in which products are added does not change the total.
  VRN_KERNEL_TARGET static Vec multiplyAdd(Vec sum, Vec x, Vec w) {
    return _mm512_add_epi32(sum, _mm512_madd_epi16(x, w));
  }

  // Sixteen lanes become eight, then four; totals() adds up those.
  VRN_KERNEL_TARGET static __m128i fold(Vec sum) {
    const __m256i half = _mm256_add_epi32(_mm512_castsi512_si256(sum), _mm512_extracti64x4_epi64(sum, 1));
    return _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  }
};

}  // namespace

constinit const IntegerKernels kAvx512Kernels = kVectorKernels<Avx512>;

}  // namespace vrn
#endif
