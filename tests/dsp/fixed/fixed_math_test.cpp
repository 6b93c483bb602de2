/*
 * Compares integer arctangent, sine, cosine, square root, exponential and logarithm with
 * double-precision functions or plain references. Values are scaled integers: 4096 stands for 1 in
 * sines and in the results of the exponential, 1024 for 1 in its argument and in the log tables.
 * Small input ranges are run through in full, larger ones by seeded random values.
 */
#include "dsp/fixed/fixed_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/reference.h"

namespace vrn {
namespace {

// A full turn is 32768 units, so 8192 is a quarter turn and the 16-bit angles go round twice.
constexpr double kUnitsPerRadian = 16384 / std::numbers::pi;

TEST(FixedMath, ArctangentHasItsKnownValuesAndError) {
  // No angle exists for (0, 0), which gives 0. For (1, 1) the exact value is 4096, so 4118 is 22
  // units off, within the 28 allowed below.
  const int16_t known[][3] = {{0, 0, 0},    {1, 0, 8191},   {-1, 0, -8192},   {0, -1, 16383},
                              {1, 1, 4118}, {1, -1, 12266}, {-1, -1, -12266}, {-1, 1, -4118}};
  for (const auto& [y, x, angle] : known) EXPECT_EQ(modFeatureLibAtan2(y, x), angle) << y << ", " << x;

  std::mt19937 random(1);
  for (int i = 0; i < 100000; ++i) {
    const int16_t y = wrap16(wrap16(random()) >> (i % 16));
    const int16_t x = wrap16(wrap16(random()) >> (i / 16 % 16));
    ASSERT_NEAR(modFeatureLibAtan2(y, x), std::atan2(y, x) * kUnitsPerRadian, 28) << y << ", " << x;
  }
}

TEST(FixedMath, SineAndCosineHoldOverEveryAngle) {
  const int16_t known[][3] = {{0, 4096, 0}, {4096, 2899, 2899}, {8192, 0, 4096}, {16384, -4096, 0}, {24576, 0, -4096}};
  for (const auto& [angle, cosine, sine] : known) {
    EXPECT_EQ(modFeatureLibCos(angle), cosine);
    EXPECT_EQ(modFeatureLibSin(angle), sine);
  }
  for (int angle = INT16_MIN; angle <= INT16_MAX; ++angle) {
    ASSERT_NEAR(modFeatureLibCos(wrap16(angle)), 4096 * std::cos(angle / kUnitsPerRadian), 5.5) << angle;
    ASSERT_NEAR(modFeatureLibSin(wrap16(angle)), 4096 * std::sin(angle / kUnitsPerRadian), 5.5) << angle;
  }
}

TEST(FixedMath, SquareRootIsExactOnBothSidesOfEverySquare) {
  for (uint32_t root = 0; root <= UINT16_MAX; ++root) {
    ASSERT_EQ(modFeatureLibSqrt(root * root), root);
    // This is one below the next square: 9 and 15 both give 3. For 65535 it is exactly UINT32_MAX,
    // so nothing overflows.
    ASSERT_EQ(modFeatureLibSqrt(root * root + 2 * root), root);
  }
}

TEST(FixedMath, ExponentialIsTheRoundedProductOfItsTwoFactors) {
  for (int n = 0; n <= 9227; ++n) {
    // Steps of 1/1024 go into the fine factor with 16 fraction bits, steps of 1/8 into the coarse
    // one with 15. Dividing their product by 2^19 leaves 12.
    const double fine = std::min(65535.0, std::floor(65536 * std::exp(-(n % 128) / 1024.0)));
    const double coarse = std::round(32768 * std::exp(-(n >> 7) / 8.0));
    ASSERT_EQ(modFeatureLibExp(wrap16(-n)), std::round(fine * coarse / (1 << 19))) << n;
  }
  EXPECT_EQ(modFeatureLibExp(-1024), 1507);
  EXPECT_EQ(modFeatureLibExp(INT16_MIN), 0);
  EXPECT_EQ(modFeatureLibExp(INT16_MAX), 4096);
}

TEST(FixedMath, LogarithmMatchesRepeatedHalvingForAnyTableSize) {
  std::mt19937 random(2);
  for (const uint16_t size : {1, 3, 180, 512, 1000, 4096}) {
    std::vector<int16_t> table;
    for (int i = 0; i < size; ++i) table.push_back(wrap16(std::lround(1024 * std::log1p(double(i) / size))));
    for (int i = 0; i < 20000; ++i) {
      const LogTableRecord log{table.data(), size, 1024, static_cast<uint8_t>(i % 2)};
      const auto mantissa = static_cast<uint32_t>(random() >> (i % 33));
      const int exponent = static_cast<int>(random() % 60) - 40;
      ASSERT_EQ(modFeatureLibLog(log, mantissa, exponent),
                test::plainLog(table.data(), size, log.clamp, mantissa, exponent));
    }
  }
}

TEST(FixedMath, UnusableLogTablesGiveZero) {
  std::vector<int16_t> table(4097, 5);
  // The table really has 4097 entries, so the 0 comes from refusing the size.
  for (const uint16_t size : {0, 4097}) EXPECT_EQ(modFeatureLibLog({table.data(), size, 1024, 0}, 1000, 3), 0);
}

}  // namespace
}  // namespace vrn
