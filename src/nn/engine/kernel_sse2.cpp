#include "core/platform/cpu.h"

#if VRN_X86
#define VRN_KERNEL_TARGET
#include "nn/engine/kernel_loops.h"

namespace vrn {
namespace {

struct Sse2 {
  using Vec = __m128i;
  static constexpr size_t kLanes = 8;
  static constexpr const IntegerKernels& kNarrower = kPlainKernels;

  static Vec load(const int16_t* values) { return _mm_loadu_si128(reinterpret_cast<const Vec*>(values)); }

  static Vec load(const int8_t* codes) {
    const Vec bytes = _mm_loadu_si64(codes);
    return _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
  }

  // Each byte gets two lanes. A nibble is moved to the top of its lane, and comes back down with its sign.
  static Vec load(const uint8_t* codes) {
    const Vec bytes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_loadu_si32(codes), Vec{}), Vec{});
    return _mm_srai_epi16(_mm_or_si128(_mm_slli_epi32(bytes, 12), _mm_slli_epi32(bytes, 24)), 12);
  }

  static Vec keep(Vec v, Vec bits) { return _mm_and_si128(v, bits); }
  static Vec multiplyAdd(Vec sum, Vec x, Vec w) { return _mm_add_epi32(sum, _mm_madd_epi16(x, w)); }
  static __m128i fold(Vec sum) { return sum; }
};

}  // namespace

constinit const IntegerKernels kSse2Kernels = kVectorKernels<Sse2>;

}  // namespace vrn
#endif
