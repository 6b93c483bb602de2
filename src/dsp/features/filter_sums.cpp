#include "dsp/features/filter_sums.h"

#include "core/base/arithmetic.h"

#if VRN_X86
#include <immintrin.h>
#endif

namespace vrn {
namespace {

constexpr int kWeightBits = 15;

#if VRN_X86
VRN_TARGET_AVX2 void sumInBlocks(const FilterSums& filters, const uint32_t* power, std::span<uint64_t> sums) {
  for (size_t index = 0; index < sums.size(); ++index) {
    const auto [firstBin, weights] = filters.filter(index);
    __m256i sum = _mm256_setzero_si256();
    for (size_t i = 0; i < weights.size(); i += FilterSums::kBlock) {
      const __m256i bins = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(power + firstBin + i));
      const __m256i factors = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&weights[i]));
      const __m256i even = _mm256_mul_epu32(bins, factors);
      const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(bins, 32), _mm256_srli_epi64(factors, 32));
      sum = _mm256_add_epi64(
          sum, _mm256_add_epi64(_mm256_srli_epi64(even, kWeightBits), _mm256_srli_epi64(odd, kWeightBits)));
    }
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    sums[index] = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_add_epi64(half, _mm_unpackhi_epi64(half, half))));
  }
}
#endif

}  // namespace

FilterSums::FilterSums(size_t binCount, SimdLevel simd)
    : binCount_(binCount), inBlocks_(VRN_X86 && simd >= SimdLevel::Avx2 && binCount % kBlock == 0) {}

void FilterSums::add(size_t firstBin, std::span<const int16_t> weights) {
  // Padding goes behind the weights, or before them where it would pass the end of the spectrum.
  const size_t count = inBlocks_ ? roundUpToMultiple(weights.size(), kBlock) : weights.size();
  const size_t start = std::min(firstBin, binCount_ - count);
  const size_t firstWeight = weights_.size();
  weights_.resize(firstWeight + count);
  for (size_t i = 0; i < weights.size(); ++i) {
    weights_[firstWeight + (firstBin - start) + i] = static_cast<uint16_t>(weights[i]);
  }
  placements_.push_back(
      {static_cast<uint32_t>(start), static_cast<uint32_t>(firstWeight), static_cast<uint32_t>(count)});
  sums_.push_back(0);
}

std::span<const uint64_t> FilterSums::apply(std::span<const uint32_t> power) {
#if VRN_X86
  if (inBlocks_) {
    sumInBlocks(*this, power.data(), sums_);
    return sums_;
  }
#endif
  for (size_t index = 0; index < size(); ++index) {
    const auto [firstBin, weights] = filter(index);
    uint64_t sum = 0;
    for (size_t i = 0; i < weights.size(); ++i) sum += uint64_t{power[firstBin + i]} * weights[i] >> kWeightBits;
    sums_[index] = sum;
  }
  return sums_;
}

}  // namespace vrn
