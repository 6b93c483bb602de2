// Products that do not fit 32 bits are approximated as a 32-bit machine would have them, since models have seen that.

#include "dsp/features/linear_prediction.h"

#include "dsp/fixed/block_float.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

bool fits32(int64_t value) { return value == wrap32(value); }

// The one of larger magnitude first.
std::pair<int64_t, int64_t> byMagnitude(int32_t a, int32_t b) {
  return magnitudeOf(a) >= magnitudeOf(b) ? std::pair(a, b) : std::pair(b, a);
}

struct ReducedProduct {
  int64_t value;
  int shift;
};

// a x b, with the larger factor shifted right as little as makes it fit. No shift helps the square of -2^31.
ReducedProduct reducedProduct(int32_t a, int32_t b) {
  constexpr int kLongestShift = 31;
  const int64_t product = int64_t{a} * b;
  if (fits32(product)) return {product, 0};
  const auto [larger, smaller] = byMagnitude(a, b);
  int shift = std::max(excessBits(magnitudeOf(product), 32), 1);
  while (shift < kLongestShift && !fits32((larger >> shift) * smaller)) ++shift;
  return {(larger >> shift) * smaller, shift};
}

// a x b / divisor, which is not 0.
int32_t scaledQuotient(int32_t a, int32_t b, int32_t divisor) {
  const auto [product, shift] = reducedProduct(a, b);
  const int32_t reducedDivisor = divisor >> shift;
  return wrap32(reducedDivisor >= 1 ? product / reducedDivisor : product / divisor >> shift);
}

int32_t quotientQ15(int32_t numerator, int32_t denominator) {
  constexpr uint32_t kRoomFor15Bits = 65534;
  constexpr uint32_t kRoomFor8Bits = 8388606;
  const uint32_t magnitude = magnitudeOf(numerator);
  const int bits = magnitude > kRoomFor8Bits ? 4 : magnitude > kRoomFor15Bits ? 8 : 15;
  return wrap32((int64_t{numerator} << bits) / denominator << (15 - bits));
}

int32_t productQ15(int32_t a, int32_t b) {
  const int64_t product = int64_t{a} * b;
  if (fits32(product)) return wrap32(product / kOneQ15);
  const auto [larger, smaller] = byMagnitude(a, b);
  return wrap32((larger >> 15) * smaller);
}

}  // namespace

LinearPredictor::LinearPredictor(size_t order) : ahead_(order + 1), behind_(order + 1), coefficients_(order + 1) {}

void LinearPredictor::stepUp(size_t stage, int32_t reflection) {
  for (size_t i = 0; i <= stage / 2; ++i) {
    const int32_t low = coefficients_[i];
    const int32_t high = coefficients_[stage - i];
    coefficients_[i] = wrappingSub(low, productQ15(high, reflection));
    coefficients_[stage - i] = wrappingSub(high, productQ15(low, reflection));
  }
}

std::span<int32_t> LinearPredictor::solve(std::span<const int32_t> autocorrelation) {
  const size_t count = coefficients_.size();
  std::ranges::fill(coefficients_, 0);
  coefficients_[0] = kOneQ15;
  if (autocorrelation[0] == 0) return coefficients_;

  std::copy_n(autocorrelation.begin(), count, ahead_.begin());
  std::copy_n(autocorrelation.begin(), count, behind_.begin());
  for (size_t stage = 1; stage < count; ++stage) {
    if (behind_[0] == 0) behind_[0] = 1;
    const int32_t error = behind_[0];
    const int32_t residue = ahead_[stage];
    for (size_t i = stage; i < count; ++i) {
      const int32_t ahead = ahead_[i];
      const int32_t behind = behind_[i - stage];
      ahead_[i] = wrappingSub(ahead, scaledQuotient(residue, behind, error));
      behind_[i - stage] = wrappingSub(behind, scaledQuotient(residue, ahead, error));
    }
    stepUp(stage, quotientQ15(residue, error));
  }
  return coefficients_;
}

int mvdrSequence(std::span<int32_t> coefficients, std::span<int32_t> sequence) {
  int exponent = -15;
  modFeatureLibNormalize32(coefficients, kOneQ15 / 2, kOneQ15, exponent);
  const int shift = std::max(-exponent, 0);
  const auto order = static_cast<int>(coefficients.size()) - 1;
  std::ranges::fill(sequence, 0);
  for (int lag = 0; lag <= order; ++lag) {
    int32_t sum = 0;
    for (int i = 0; i + lag <= order; ++i) {
      const int32_t product = coefficients[i] * coefficients[i + lag] >> shift;
      sum = saturate32(sum + reducedProduct(order + 1 - lag - 2 * i, product).value);
    }
    sequence[order - lag] = sequence[order + lag] = sum;
  }
  return 2 * exponent + shift;
}

}  // namespace vrn
