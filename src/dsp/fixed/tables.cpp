/*
 * Computes cosine, window and logarithm tables in double precision and rounds them to integers.
 * The public builders choose a scale and a length, and two shared helpers do the work for cosines
 * and windows. Nothing is kept between calls.
 */
#include "dsp/fixed/tables.h"

#include <cmath>
#include <numbers>

#include "core/util/rounding.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {
namespace {

// By rotation and not by cos(): stored tables were made this way.
template <typename T>
void fillQuarterWave(std::span<T> table, int one) {
  const double step = table.size() > 1 ? std::numbers::pi / 2 / static_cast<double>(table.size() - 1) : 0;
  // This is cos(step) - 1 in a form that loses no precision for small steps. A table of one entry
  // gets a step of 0 and holds just `one`.
  const double alpha = -2 * std::sin(step / 2) * std::sin(step / 2);
  const double beta = std::sin(step);
  double cosine = 1;
  double sine = 0;
  for (T& entry : table) {
    entry = static_cast<T>(roundHalfUp(one * cosine));
    // Held apart because the sine's update still needs the old cosine.
    const double nextCosine = cosine + (alpha * cosine - beta * sine);
    sine += beta * cosine + alpha * sine;
    cosine = nextCosine;
  }
}

// Rounded at `scale`, about 2^16, and then halved.
void fillRaisedCosine(std::span<int16_t> table, WindowKind kind, size_t length, double scale) {
  const auto [mean, swing] = kind == WindowKind::Hann ? std::pair(0.5, 0.5) : std::pair(0.54, 0.46);
  for (size_t i = 0; i < table.size(); ++i) {
    const double angle = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length - 1);
    // Halving drops the last bit, so this differs from rounding in Q15: 2621.7 becomes 5243 and
    // then 2621, not 2622. A peak of exactly 1 saturates at 65535 and ends as 32767.
    table[i] = wrap16(saturate<uint16_t>((mean - swing * std::cos(angle)) * scale + 0.5) >> 1);
  }
}

}  // namespace

void modFeatureLibCosTable(std::span<int16_t> table, int one) { fillQuarterWave(table, one); }
void modFeatureLibCosTable(std::span<int32_t> table) { fillQuarterWave(table, kOneQ12); }

void fillWindow(std::span<int16_t> table, WindowKind kind, size_t length) {
  fillRaisedCosine(table, kind, length, kOneQ16);
}

void modFeatureLibHamming(std::span<int16_t> half) {
  // At the default filter bank's length the two windows are the same; trained nets rely on both scales.
  constexpr size_t kFilterBankHalfLength = 192;
  const double scale = half.size() == kFilterBankHalfLength ? kOneQ16 : kOneQ16 - 1;
  fillRaisedCosine(half, WindowKind::Hamming, 2 * half.size(), scale);
}

void modFeatureLibHann(std::span<int16_t> half) { fillWindow(half, WindowKind::Hann, 2 * half.size()); }

void fillLogTable(std::span<int16_t> table) {
  for (size_t i = 0; i < table.size(); ++i) {
    // Natural logarithms of 1 up to, but not including, 2. Entry 256 of 512 is 1024 ln 1.5, or
    // 415.
    table[i] = saturate16(kOneQ10 * std::log(1 + static_cast<double>(i) / static_cast<double>(table.size())) + 0.5);
  }
}

}  // namespace vrn
