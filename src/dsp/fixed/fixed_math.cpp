#include "dsp/fixed/fixed_math.h"

#include <array>
#include <cstdlib>

namespace vrn {
namespace {

// The arctangent is z / (1 + 0.28 z^2) for |z| < 1, with z in Q13.
constexpr int kUnitsPerRadian = 5215;
constexpr int kAtanBendQ13 = 2294;

int32_t atanOfSmall(int32_t z) { return z * kUnitsPerRadian / (kOneQ13 + ((((z * kAtanBendQ13) >> 13) * z) >> 13)); }

// atan(1 / z) for |z| >= 1, with as much precision as 32-bit products leave.
int32_t atanOfReciprocal(int32_t z) {
  constexpr int kLargestSquarable = 46340;
  constexpr int kLargestScaledDown = 2965759;
  if (std::abs(z) <= kLargestSquarable) return z * kUnitsPerRadian / (((z * z) >> 13) + kAtanBendQ13);
  if (std::abs(z) <= kLargestScaledDown) {
    return z * (kUnitsPerRadian >> 5) / (((z >> 7) * (z >> 6) + kAtanBendQ13) >> 5);
  }
  return kUnitsPerRadian * kOneQ13 / z;
}

// Entry k is 2^((k + 0.5) / 2): the middle of the roots of the values whose highest bit is k.
constexpr uint16_t kRootSeeds[32] = {1,    1,    2,    3,    4,    6,     9,     13,    19,    26,   38,
                                     53,   76,   107,  152,  215,  304,   430,   608,   861,   1217, 1722,
                                     2435, 3444, 4870, 6888, 9741, 13777, 19483, 27554, 38967, 55108};

// e^-x for x >= 0, at compile time.
constexpr double negativeExp(double x) {
  double sum = 1;
  double term = 1;
  for (int n = 1; n < 64; ++n) {
    term *= x / n;
    sum += term;
  }
  return 1 / sum;
}

// The exponential is the product of a fine factor in Q16 and a coarse one in Q15.
constexpr int kSmallestExpArgument = -9227;  // Below it the result rounds to 0.
constexpr int kFineSteps = 128;

constexpr auto kFineExp = [] {
  std::array<uint16_t, kFineSteps> table{};
  for (int i = 0; i < kFineSteps; ++i) table[i] = saturate<uint16_t>(65536 * negativeExp(double(i) / kOneQ10));
  return table;
}();

constexpr auto kCoarseExp = [] {
  std::array<uint16_t, -kSmallestExpArgument / kFineSteps + 1> table{};
  for (size_t i = 0; i < table.size(); ++i) {
    table[i] = saturate<uint16_t>(kOneQ15 * negativeExp(double(i * kFineSteps) / kOneQ10) + 0.5);
  }
  return table;
}();

}  // namespace

int16_t modFeatureLibAtan2(int16_t y, int16_t x) {
  if (x == 0) return wrap16(y > 0 ? kQuarterTurn - 1 : y < 0 ? -kQuarterTurn : 0);
  const int32_t ratio = y * kOneQ13 / x;
  if (std::abs(ratio) >= kOneQ13) return wrap16(kQuarterTurn - atanOfReciprocal(ratio) - (y < 0 ? kHalfTurn : 0));
  return wrap16(atanOfSmall(ratio) + (x > 0 ? 0 : y >= 0 ? kHalfTurn - 1 : -kHalfTurn));
}

// A polynomial of degree 4 covers the half turn around 0; the other half is its negative.
int16_t modFeatureLibCos(int16_t angle) {
  constexpr int kSquareTerm = 20076;
  constexpr int kQuarticTerm = 3692;
  const int32_t offset = ((angle + kQuarterTurn) & (kHalfTurn - 1)) - kQuarterTurn;
  const int32_t square = (offset * offset) >> 12;
  const int32_t cosine = kOneQ12 - (((kSquareTerm - ((square * kQuarticTerm) >> 14)) * square) >> 16);
  return wrap16((angle + kQuarterTurn) & kHalfTurn ? -cosine : cosine);
}

int16_t modFeatureLibSin(int16_t angle) { return modFeatureLibCos(wrap16(angle - kQuarterTurn)); }

uint16_t modFeatureLibSqrt(uint32_t value) {
  if (value == 0) return 0;
  constexpr int kNewtonSteps = 3;
  uint32_t root = kRootSeeds[std::bit_width(value) - 1];
  for (int step = 0; step < kNewtonSteps; ++step) root = (root + value / root) >> 1;
  return static_cast<uint16_t>(uint64_t{root} * root > value ? root - 1 : root);
}

int16_t modFeatureLibExp(int16_t logValue) {
  if (logValue < kSmallestExpArgument) return 0;
  const unsigned steps = std::max(-logValue, 0);
  const uint32_t productQ31 = uint32_t{kFineExp[steps % kFineSteps]} * kCoarseExp[steps / kFineSteps];
  return wrap16(((productQ31 >> 18) + 1) >> 1);
}

}  // namespace vrn
