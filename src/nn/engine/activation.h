// The activation functions. The integer ones interpolate in small tables, and trained models are tuned to their exact
// results, steps at the ends of the tables included.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/arithmetic.h"
#include "core/util/rounding.h"

namespace vrn {

inline constexpr int16_t kDnnOne = 4096;         // 1.0 in Q12, the format of features and activations.
inline constexpr int16_t kDnnLogOne = 1024;      // 1.0 in Q10, the format of log probabilities.
inline constexpr int16_t kDnnLogFloor = -11789;  // ln 0.00001 in Q10.
inline constexpr int16_t kDnnMax = 32767;        // Activations stay within +-kDnnMax.

inline constexpr size_t kActivationTableLength = 64;
using ActivationTable = std::span<const int16_t, kActivationTableLength>;

// Entry j is 4096 x 4096 / 565 x sigmoid((j - 32) x 4 / 29): one entry every 565 in Q12.
inline constexpr std::array<int16_t, kActivationTableLength> kSigmoidTable{
    355,   407,   466,   534,   611,   700,   800,   915,   1046,  1194,  1363,  1554,  1770,  2014,  2289,  2598,
    2944,  3330,  3760,  4237,  4763,  5341,  5972,  6657,  7397,  8189,  9032,  9921,  10852, 11818, 12812, 13825,
    14847, 15869, 16882, 17876, 18842, 19773, 20663, 21505, 22298, 23037, 23722, 24353, 24931, 25457, 25934, 26364,
    26751, 27097, 27405, 27680, 27924, 28140, 28331, 28500, 28648, 28779, 28894, 28994, 29083, 29160, 29228, 29287,
};

// Entry j is 1024 x 1024 / 356 x ln sigmoid((j - 32) x 2 / 23): one entry every 356 in Q12.
inline constexpr std::array<int16_t, kActivationTableLength> kLogSigmoidTable{
    -8373, -8132, -7893, -7655, -7419, -7184, -6951, -6720, -6491, -6265, -6040, -5818, -5599, -5383, -5169, -4959,
    -4752, -4549, -4349, -4154, -3962, -3775, -3592, -3414, -3241, -3072, -2909, -2751, -2598, -2451, -2309, -2172,
    -2042, -1916, -1797, -1682, -1574, -1470, -1372, -1280, -1192, -1109, -1031, -958,  -889,  -824,  -764,  -707,
    -654,  -605,  -559,  -516,  -477,  -440,  -406,  -374,  -344,  -317,  -292,  -269,  -247,  -228,  -209,  -192,
};

namespace detail {

inline constexpr int32_t kTableCentre = kActivationTableLength / 2;

// The spacing of a table in Q12, and its reciprocal in Q16.
struct TableStep {
  int32_t step;
  int64_t reciprocal;
};
inline constexpr TableStep kSigmoidStep{565, 116};
inline constexpr TableStep kLogSigmoidStep{356, 184};

// The line through the entries `cell` and `cell` + 1, counted from the centre, at `a`; scaled by the step.
constexpr int32_t interpolate(ActivationTable table, int32_t step, int32_t cell, int32_t a) {
  const int32_t t = a - step * cell;
  return table[cell + kTableCentre] * (step - t) + table[cell + kTableCentre + 1] * t;
}

}  // namespace detail

// The nearest activation to a real number.
inline int16_t dnnToQ12(float value) { return saturateSymmetric16(saturate32(roundHalfUp(double{value} * kDnnOne))); }
constexpr float dnnFromQ12(int16_t value) { return static_cast<float>(value) / kDnnOne; }

// Q12 to Q12.
constexpr int16_t dnnSigmoid(int32_t a, ActivationTable table = kSigmoidTable) {
  using namespace detail;
  const int32_t cell = wrap32(a * kSigmoidStep.reciprocal >> 16);
  if (cell < -kTableCentre) return 0;
  if (cell >= kTableCentre - 1) return kDnnOne;
  return wrap16(interpolate(table, kSigmoidStep.step, cell, a) >> 12);
}

// Q12 to Q12.
constexpr int16_t dnnTanh(int32_t a) { return wrap16(2 * dnnSigmoid(2 * saturateSymmetric16(a)) - kDnnOne); }

// Q12 to Q10, rounding down. Below the table the function is its argument.
constexpr int16_t dnnLogSigmoid(int32_t a, ActivationTable table = kLogSigmoidTable) {
  using namespace detail;
  const int32_t cell = wrap32(a * kLogSigmoidStep.reciprocal >> 16);
  if (cell < -kTableCentre) return wrap16(std::max<int32_t>(a >> 2, kDnnLogFloor));
  if (cell >= kTableCentre - 1) return 0;
  return wrap16(interpolate(table, kLogSigmoidStep.step, cell, a) >> 10);
}

// The same, rounding towards zero at every step, as nets with 8-bit weights do.
constexpr int16_t dnnLogSigmoidTruncating(int32_t a) {
  using namespace detail;
  const int32_t cell = wrap32(a * kLogSigmoidStep.reciprocal / (1 << 16));
  if (cell < -kTableCentre) return wrap16(std::max<int32_t>(a / (kDnnOne / kDnnLogOne), kDnnLogFloor));
  if (cell >= kTableCentre - 1) return 0;
  return wrap16(interpolate(kLogSigmoidTable, kLogSigmoidStep.step, cell, a) / kDnnLogOne);
}

// e^a for a <= 0, in Q11.
int32_t dnnExp(int32_t a);

// ln x in Q13, for x up to 2.0; above that it stays at ln 2.
int32_t dnnLn(int32_t x);

// Clears every unit that is below the largest of its group. The values are not negative. Size 0 means no groups.
template <typename Value>
void keepGroupMaxima(std::span<Value> units, size_t groupSize) {
  for (size_t first = 0; groupSize != 0 && first < units.size(); first += groupSize) {
    const std::span<Value> group = units.subspan(first, std::min(groupSize, units.size() - first));
    const Value largest = std::ranges::max(group);
    for (Value& unit : group) unit = unit < largest ? Value{0} : unit;
  }
}

}  // namespace vrn
