// The AVX2 form does the butterflies of the plain form, on the same operands, but keeps the points in Stockham's
// order. Every stage pairs point j with point j + N / 2, and writes sums and differences to the other buffer in
// alternating runs of `span` points. So no access is scattered, and the spectrum comes out in natural order with no bit
// reversal. A stage tracks the peak of what it writes, and the next applies the normalising shift as it reads.
//
// A 32-bit lane holds one point. Multiplying pairs and adding them is one instruction, which makes a rotation two.

#include "dsp/fixed/fft_plan.h"

#include <array>

#include "dsp/fixed/block_float.h"
#include "dsp/fixed/fft.h"

#if VRN_X86
#include <immintrin.h>
#endif

namespace vrn {

#if VRN_X86
namespace {

constexpr size_t kLanes = 8;                   // Points in a vector.
constexpr size_t kValues = 2 * kLanes;         // 16-bit values in a vector.
constexpr size_t kFactorValues = 2 * kValues;  // A vector of points has two vectors of factors.
constexpr int kImaginaryParts = 0xAA;          // Blend mask.

// Appends the two vectors of factors for kLanes points; `factors` gives the two pairs of a lane.
template <typename Factors>
void appendFactors(Vector<int16_t>& table, Factors factors) {
  for (size_t vector = 0; vector < 2; ++vector) {
    for (size_t lane = 0; lane < kLanes; ++lane) {
      table.push_back(wrap16(factors(lane)[2 * vector]));
      table.push_back(wrap16(factors(lane)[2 * vector + 1]));
    }
  }
}

// Those of each stage in turn, then those of the split.
Vector<int16_t> arrangeFactors(std::span<const int16_t> twiddles, size_t points) {
  Vector<int16_t> table;
  for (size_t span = 1; span < points; span *= 2) {
    for (size_t first = 0; first < span; first += kLanes) {
      appendFactors(table, [&](size_t lane) {
        const auto [cosine, sine] = twiddleAt(twiddles, points, (first + lane) % span * (points / span));
        return std::array<int, 4>{cosine, -sine, sine, cosine};
      });
    }
  }
  for (size_t first = 1; first < points / 2; first += kLanes) {
    appendFactors(table, [&](size_t lane) {
      const auto [cosine, sine] = twiddleAt(twiddles, points, first + lane);
      return std::array<int, 4>{-sine, cosine, -cosine, sine};
    });
  }
  return table;
}

VRN_TARGET_AVX2 inline __m256i load(const int16_t* values) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
}

VRN_TARGET_AVX2 inline void store(int16_t* values, __m256i vector) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(values), vector);
}

// The normalisation that the next reader of a buffer applies.
class Scaling {
 public:
  VRN_TARGET_AVX2 Scaling(__m256i magnitudes, uint32_t ceiling, int& exponent) {
    // The only horizontal instruction finds a minimum, so it is given the complements.
    const __m128i half = _mm_max_epu16(_mm256_castsi256_si128(magnitudes), _mm256_extracti128_si256(magnitudes, 1));
    const auto peak = static_cast<uint16_t>(~_mm_cvtsi128_si32(_mm_minpos_epu16(~half)));
    const int shift = normalizingShift(peak, ceiling / 2, ceiling);
    exponent += shift;
    right_ = _mm_cvtsi32_si128(std::max(shift, 0));
    factor_ = _mm256_set1_epi16(wrap16(1 << std::max(-shift, 0)));
  }

  VRN_TARGET_AVX2 __m256i read(const int16_t* values) const {
    return _mm256_mullo_epi16(_mm256_sra_epi16(load(values), right_), factor_);
  }

 private:
  __m128i right_;
  __m256i factor_;
};

// Stores runs of kSpan points from `sums` and `differences` in turn, for runs shorter than a vector.
template <size_t kSpan>
VRN_TARGET_AVX2 inline void storeAlternating(int16_t* out, __m256i sums, __m256i differences) {
  __m256i low = sums;
  __m256i high = differences;
  if constexpr (kSpan == 1) {
    low = _mm256_unpacklo_epi32(sums, differences);
    high = _mm256_unpackhi_epi32(sums, differences);
  } else if constexpr (kSpan == 2) {
    low = _mm256_unpacklo_epi64(sums, differences);
    high = _mm256_unpackhi_epi64(sums, differences);
  }
  store(out, _mm256_permute2x128_si256(low, high, 0x20));
  store(out + kValues, _mm256_permute2x128_si256(low, high, 0x31));
}

// The state of one transform between its stages.
struct Pass {
  int16_t* in;
  int16_t* out;
  size_t size;  // In values.
  const int16_t* factors;
  __m256i magnitudes;  // Their maximum is the peak of `in`.
  int exponent;
};

// kShortSpan is the span if that is shorter than a vector, and otherwise 0.
template <size_t kShortSpan>
VRN_TARGET_AVX2 inline void runStage(Pass& pass, size_t span = kShortSpan) {
  const Scaling scaling(pass.magnitudes, fftStageCeiling<int16_t>(span), pass.exponent);
  const size_t half = pass.size / 2;
  const size_t run = std::max(2 * span, kValues);
  __m256i magnitudes = _mm256_setzero_si256();
  for (size_t i = 0; i < half; i += kValues) {
    const size_t inRun = i & (run - 1);
    const __m256i upper = scaling.read(pass.in + i);
    const __m256i lower = scaling.read(pass.in + half + i);
    const __m256i re = _mm256_madd_epi16(lower, load(pass.factors + 2 * inRun));
    const __m256i im = _mm256_madd_epi16(lower, load(pass.factors + 2 * inRun + kValues));
    const __m256i turned = _mm256_blend_epi16(_mm256_srli_epi32(re, kTwiddleBits),
                                              _mm256_slli_epi32(im, 16 - kTwiddleBits), kImaginaryParts);
    const __m256i sums = _mm256_adds_epi16(upper, turned);
    const __m256i differences = _mm256_subs_epi16(upper, turned);
    magnitudes = _mm256_max_epu16(magnitudes, _mm256_max_epu16(_mm256_abs_epi16(sums), _mm256_abs_epi16(differences)));
    if constexpr (kShortSpan != 0) {
      storeAlternating<kShortSpan>(pass.out + 2 * i, sums, differences);
    } else {
      store(pass.out + 2 * i - inRun, sums);
      store(pass.out + 2 * i - inRun + run, differences);
    }
  }
  pass.factors += 2 * run;
  pass.magnitudes = magnitudes;
  std::swap(pass.in, pass.out);
}

VRN_TARGET_AVX2 inline __m256i reversed(__m256i points) {
  return _mm256_permutevar8x32_epi32(points, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

VRN_TARGET_AVX2 inline __m256i halvedTowardsZero(__m256i values) {
  return _mm256_srai_epi16(_mm256_add_epi16(values, _mm256_srli_epi16(values, 15)), 1);
}

VRN_TARGET_AVX2 inline __m256i product(__m256i values, __m256i factors) {
  return _mm256_srai_epi32(_mm256_madd_epi16(values, factors), kTwiddleBits);
}

// From the complex spectrum in `pass.in` to the real one in `out`, which may be the same buffer.
VRN_TARGET_AVX2 inline void splitSpectrum(Pass& pass, int16_t* out) {
  const int before = pass.exponent;
  const Scaling scaling(pass.magnitudes, kFftSplitCeiling<int16_t>, pass.exponent);
  const size_t middle = pass.size / 2;
  const auto scaled = [&](size_t i) { return shiftBy(pass.in[i], before - pass.exponent); };
  const int16_t unpaired[] = {scaled(0), scaled(1), scaled(middle), scaled(middle + 1)};

  const __m256i zero = _mm256_setzero_si256();
  const __m256i conjugate = _mm256_blend_epi16(_mm256_set1_epi16(1), _mm256_set1_epi16(-1), kImaginaryParts);
  for (size_t i = 2; i < middle; i += kValues, pass.factors += kFactorValues) {
    const size_t mirror = pass.size - i - (kValues - 2);
    const __m256i front = scaling.read(pass.in + i);
    const __m256i back = reversed(scaling.read(pass.in + mirror));
    const __m256i sum = halvedTowardsZero(_mm256_add_epi16(front, back));
    const __m256i difference = halvedTowardsZero(_mm256_sub_epi16(front, back));
    const __m256i even = _mm256_blend_epi16(sum, difference, kImaginaryParts);
    // Each product is rounded on its own, so each of these has a zero beside it.
    const __m256i oddRe = _mm256_blend_epi16(zero, sum, kImaginaryParts);
    const __m256i negatedOddIm = _mm256_blend_epi16(difference, zero, kImaginaryParts);
    const __m256i forRe = load(pass.factors);
    const __m256i forIm = load(pass.factors + kValues);
    const __m256i re = _mm256_sub_epi32(product(oddRe, forRe), product(negatedOddIm, forRe));
    const __m256i im = _mm256_add_epi32(product(oddRe, forIm), product(negatedOddIm, forIm));
    const __m256i turned = _mm256_blend_epi16(re, _mm256_slli_epi32(im, 16), kImaginaryParts);
    store(out + i, _mm256_add_epi16(even, turned));
    store(out + mirror, reversed(_mm256_sign_epi16(_mm256_sub_epi16(even, turned), conjugate)));
  }
  out[0] = wrap16(unpaired[0] + unpaired[1]);
  out[1] = wrap16(unpaired[0] - unpaired[1]);
  out[middle] = unpaired[2];
  out[middle + 1] = unpaired[3];
}

VRN_TARGET_AVX2 [[gnu::flatten]] int forwardAvx2(std::span<int16_t> data, int16_t* scratch, const int16_t* factors) {
  Pass pass{data.data(), scratch, data.size(), factors, _mm256_setzero_si256(), 0};
  for (size_t i = 0; i < pass.size; i += kValues) {
    pass.magnitudes = _mm256_max_epu16(pass.magnitudes, _mm256_abs_epi16(load(pass.in + i)));
  }
  runStage<1>(pass);
  runStage<2>(pass);
  runStage<4>(pass);
  for (size_t span = kLanes; span < pass.size / 2; span *= 2) runStage<0>(pass, span);
  splitSpectrum(pass, data.data());
  return pass.exponent;
}

}  // namespace
#endif

RealFftPlan::RealFftPlan(std::span<const int16_t> twiddles, size_t size, [[maybe_unused]] SimdLevel simd)
    : twiddles_(twiddles) {
#if VRN_X86
  if (simd >= SimdLevel::Avx2 && size >= 2 * kValues) {
    factors_ = arrangeFactors(twiddles, size / 2);
    scratch_.resize(size);
    return;
  }
#endif
  layout_.emplace(twiddles, size);
}

void RealFftPlan::forward(std::span<int16_t> data, int& exponent) {
#if VRN_X86
  if (!layout_) {
    exponent += forwardAvx2(data, scratch_.data(), factors_.data());
    return;
  }
#endif
  forwardRealFft(*layout_, twiddles_, data, exponent);
}

}  // namespace vrn
