// Elementary functions in integer arithmetic. Trained models have seen exactly these values, approximation errors
// included, so every truncating division and flooring shift is part of the result.
//
// An angle has 32768 units to the turn.
#pragma once

#include <bit>
#include <cstdint>

#include "core/base/arithmetic.h"
#include "core/records/log_table.h"

namespace vrn {

inline constexpr int kQuarterTurn = 8192;
inline constexpr int kHalfTurn = 2 * kQuarterTurn;

inline constexpr int kOneQ7 = 1 << 7;
inline constexpr int kOneQ8 = 1 << 8;
inline constexpr int kOneQ10 = 1 << 10;
inline constexpr int kOneQ12 = 1 << 12;
inline constexpr int kOneQ13 = 1 << 13;
inline constexpr int kOneQ14 = 1 << 14;
inline constexpr int kOneQ15 = 1 << 15;
inline constexpr int kOneQ16 = 1 << 16;

// The angle of the point (x, y), in -16384..16383; good to 27 units.
int16_t modFeatureLibAtan2(int16_t y, int16_t x);

// Q12; good to 5 units.
int16_t modFeatureLibCos(int16_t angle);
int16_t modFeatureLibSin(int16_t angle);

// Rounded down.
uint16_t modFeatureLibSqrt(uint32_t value);

// e to the power of a Q10 logarithm, in Q12. A positive argument counts as 0.
int16_t modFeatureLibExp(int16_t logValue);

// ln(2^exponent) in Q10, truncated towards zero.
constexpr int64_t logOfPowerOfTwo(int64_t exponent) {
  constexpr int kLn2Q18 = 181704;
  return exponent * kLn2Q18 / 256;
}

// A mantissa is cut to this many bits before it is multiplied by the size of a log table.
inline constexpr int kLogMantissaBits = 20;
inline constexpr uint32_t kMaxLogTableSize = 1U << (32 - kLogMantissaBits);

constexpr bool isUsableLogTable(const LogTableRecord& log) {
  return log.table != nullptr && log.size != 0 && log.size <= kMaxLogTableSize;
}

// ln(mantissa x 2^exponent) in Q10, modulo 2^16. A mantissa of 0 counts as 1. An unusable table gives 0.
inline int16_t modFeatureLibLog(const LogTableRecord& log, uint32_t mantissa, int exponent) {
  if (!isUsableLogTable(log)) return 0;
  const auto width = [](uint32_t value) { return static_cast<int>(std::bit_width(value)); };
  const uint32_t size = log.size;

  const int cut = std::max(width(mantissa) - kLogMantissaBits, 0);
  const uint32_t scaled = (mantissa >> cut) * size;
  int halvings = std::max(width(scaled) - width(2 * size - 1), 0);
  halvings += (scaled >> halvings) >= 2 * size;

  const int64_t octaves = int64_t{exponent} + cut + halvings;
  if (log.clamp && octaves < 0) return log.table[0];
  return wrap16(logOfPowerOfTwo(octaves) + log.table[std::max(scaled >> halvings, size) - size]);
}

}  // namespace vrn
