/*
 * Turns a row of real weights into integer codes and one 16-bit scale. Each overload first has
 * coveringScale find the smallest scale that spans the row, which also refuses NaN and weights
 * that are too large. The 8-bit and 16-bit forms then divide by that range, while the 4-bit form
 * prefers the range of a grid that gridRange finds in the row. No state outlives a call.
 */
#include "nn/convert/row_codec.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/util/rounding.h"

namespace vrn {
namespace {

constexpr int kLowestNibble = -8;
constexpr int kHighestNibble = 7;
constexpr size_t kNibbleValues = 16;

// A row of zeros has scale 0. Taking its range as 1 avoids a division by zero, and its codes are 0
// all the same.
double rangeOf(uint16_t scale) { return scale != 0 ? scale / kScaleSteps : 1; }

template <typename Weight>
std::optional<uint16_t> quantiseWholeCodes(std::span<const float> row, Weight* codes) {
  const std::optional<uint16_t> scale = coveringScale(row);
  if (!scale) return std::nullopt;
  const double range = rangeOf(*scale);
  std::ranges::transform(row, codes,
                         [=](float w) { return static_cast<Weight>(roundHalfUp(kFullCode<Weight> * w / range)); });
  return scale;
}

// The mean of the smallest gaps between sorted values, as far as they are of about one size.
double commonStep(std::span<const float> values) {
  constexpr double kGrowthWithinRun = 1.5;
  std::array<double, kNibbleValues> storage{};
  const std::span gaps(storage.data(), values.size() - 1);
  for (size_t i = 0; i < gaps.size(); ++i) gaps[i] = double{values[i + 1]} - values[i];
  std::partial_sort(gaps.begin(), gaps.end(), gaps.end());

  double total = gaps[0];
  size_t run = 1;
  // A larger gap means that the row skips grid points: -0.2, -0.1, 0 and 0.3 have gaps of 0.1, 0.1
  // and 0.3, so the run ends after two and the step is 0.1.
  for (; run < gaps.size() && gaps[run] <= kGrowthWithinRun * gaps[run - 1]; ++run) total += gaps[run];
  return total / static_cast<double>(run);
}

// A net that was trained for 4 bits has rows on a grid already. This is the range that reproduces such a grid.
std::optional<double> gridRange(std::span<const float> row) {
  constexpr double kTolerance = 0.0001;
  std::array<float, kNibbleValues> storage{};
  std::span<float> values(storage.data(), 0);  // Distinct and ascending.
  for (const float weight : row) {
    if (std::ranges::binary_search(values, weight)) continue;
    if (values.size() == storage.size()) return std::nullopt;
    values = {storage.data(), values.size() + 1};
    values.back() = weight;
    std::rotate(std::upper_bound(values.begin(), values.end() - 1, weight), values.end() - 1, values.end());
  }
  if (values.size() < 2) return std::nullopt;

  const double step = commonStep(values);
  const bool isOnGrid = std::ranges::all_of(values, [=](float value) {
    const double code = roundHalfUp(value / step);
    return std::abs(value / step - code) <= kTolerance && code >= kLowestNibble && code <= kHighestNibble;
  });
  const double range = kHighestNibble * step;
  // The values 0 and 100 lie on a grid of step 100, but its range of 700 would need scale 358400,
  // so the caller falls back on the covering range.
  return isOnGrid && roundHalfUp(kScaleSteps * range) <= UINT16_MAX ? std::optional(range) : std::nullopt;
}

}  // namespace

std::optional<uint16_t> coveringScale(std::span<const float> row) {
  float largest = 0;
  for (const float weight : row) {
    if (std::isnan(weight)) return std::nullopt;
    largest = std::max(largest, std::abs(weight));
  }
  // Rounding up keeps codes within kFullCode: 0.003 gives 1.536 and so scale 2, where scale 1
  // would make the 8-bit code 195.
  const double scale = std::ceil(kScaleSteps * largest);
  return scale <= UINT16_MAX ? std::optional(static_cast<uint16_t>(scale)) : std::nullopt;
}

std::optional<uint16_t> quantiseRow(std::span<const float> row, uint8_t* codes) {
  const std::optional<uint16_t> covering = coveringScale(row);
  if (!covering) return std::nullopt;
  const double range = gridRange(row).value_or(rangeOf(*covering));
  for (size_t k = 0; k < row.size(); ++k) {
    const auto code = static_cast<int>(roundHalfUp(kFullCode<uint8_t> * row[k] / range));
    // The remainder keeps the low four bits of the two's complement, so -3 is stored as 13.
    const unsigned nibble = static_cast<unsigned>(std::clamp(code, kLowestNibble, kHighestNibble)) % kNibbleValues;
    codes[k / 2] |= nibble << (k % 2 * kNibbleBits);
  }
  return static_cast<uint16_t>(roundHalfUp(kScaleSteps * range));
}

std::optional<uint16_t> quantiseRow(std::span<const float> row, int8_t* codes) {
  return quantiseWholeCodes(row, codes);
}
std::optional<uint16_t> quantiseRow(std::span<const float> row, int16_t* codes) {
  return quantiseWholeCodes(row, codes);
}

}  // namespace vrn
