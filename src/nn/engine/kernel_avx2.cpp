/*
 * Supplies the AVX2 operations from which kernel_loops.h builds its dot and matrix kernels, 16
 * inputs at a time; shorter rows go to the SSE2 kernels.
 */
#include "core/platform/cpu.h"

#if VRN_X86
#define VRN_KERNEL_TARGET VRN_TARGET_AVX2
#include "nn/engine/kernel_loops.h"

namespace vrn {
namespace {

struct Avx2 {
  using Vec = __m256i;
  static constexpr size_t kLanes = 16;
  static constexpr const IntegerKernels& kNarrower = kSse2Kernels;

  VRN_KERNEL_TARGET static Vec load(const int16_t* values) {
    return _mm256_loadu_si256(reinterpret_cast<const Vec*>(values));
  }

  VRN_KERNEL_TARGET static Vec load(const int8_t* codes) {
    return _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes)));
  }

  VRN_KERNEL_TARGET static Vec load(const uint8_t* codes) {
    const Vec bytes = _mm256_cvtepu8_epi32(_mm_loadu_si64(codes));
    // The shifts put a byte's low nibble at the top of the lower 16-bit lane and its high nibble
    // at the top of the upper one. The arithmetic shift back drops the other bits and extends the
    // sign: 0x2F gives -1, then 2.
    return _mm256_srai_epi16(_mm256_or_si256(_mm256_slli_epi32(bytes, 12), _mm256_slli_epi32(bytes, 24)), 12);
  }

  VRN_KERNEL_TARGET static Vec keep(Vec v, Vec bits) { return _mm256_and_si256(v, bits); }

  VRN_KERNEL_TARGET static Vec multiplyAdd(Vec sum, Vec x, Vec w) {
    return _mm256_add_epi32(sum, _mm256_madd_epi16(x, w));
  }

  VRN_KERNEL_TARGET static __m128i fold(Vec sum) {
    return _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
  }
};

}  // namespace

constinit const IntegerKernels kAvx2Kernels = kVectorKernels<Avx2>;

}  // namespace vrn
#endif
