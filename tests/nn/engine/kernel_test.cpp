/*
 * Checks the integer dot-product and matrix-vector kernels, the float kernels and the table-based
 * activation functions. The integer kernels must match the SimdLevel::Plain set bit for bit on
 * buffers from offsetValues, and fixed numbers then pin down scaling and wrapping. Float kernels
 * and activations are compared with known values, and the sigmoid, log-sigmoid and tanh also with
 * double-precision results within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "nn/engine/activation.h"
#include "nn/engine/simd.h"

namespace vrn {
namespace {

// Lowest is there for overflow: two products of -32768 * -32768 add up to 2^31, one more than
// int32_t holds, so a vector form has to wrap exactly as the plain one does. Extremes mixes both
// ends at random.
enum class Fill { Random, Lowest, Extremes };

// The values start at element 1, off any vector boundary, and end where the block does.
template <typename T>
std::vector<T> offsetValues(size_t count, Fill fill, std::mt19937& random) {
  // A uint8_t holds two signed 4-bit weights, so its extremes are set per nibble: 0x88 is -8 twice
  // and 0x77 is 7 twice. The numeric limits 0 and 255 would mean 0 and -1.
  constexpr T kLowest = std::is_same_v<T, uint8_t> ? T(0x88) : std::numeric_limits<T>::min();
  constexpr T kHighest = std::is_same_v<T, uint8_t> ? T(0x77) : std::numeric_limits<T>::max();
  std::vector<T> values(count + 1);
  for (T& value : values) {
    value = fill == Fill::Random ? static_cast<T>(random()) : fill == Fill::Lowest || random() % 2 ? kLowest : kHighest;
  }
  return values;
}

template <typename Weight>
void expectAllFormsEqualPlain(DotKernel<Weight> IntegerKernels::*dot, MatVecKernel<Weight> IntegerKernels::*matVec) {
  // Eleven rows are no multiple of 4 or 8, so a form that takes rows in blocks has some left over.
  // Scales from 32768 up would turn negative if read as signed 16-bit numbers.
  const std::vector<uint16_t> scales{65535, 1, 0, 512, 40000, 7, 32768, 300, 9, 65535, 77};
  const std::vector<uint8_t> someRows{0, 1, 1, 0, 0, 9, 1, 1, 0, 1, 0};
  const IntegerKernels& plain = integerKernels(SimdLevel::Plain);
  std::mt19937 random(1);

  for (size_t n = 0; n <= 100; ++n) {
    for (const Fill fill : {Fill::Random, Fill::Lowest, Fill::Extremes}) {
      const size_t length = std::is_same_v<Weight, uint8_t> ? (n + 1) / 2 : n;
      // Rows are 0 to 2 elements apart: for n = 5 with 4-bit weights, length is 3 bytes and stride
      // 5. The last row has no gap behind it, so a read past its weights leaves the vector.
      const size_t stride = length + n % 3;
      const auto x = offsetValues<int16_t>(n, fill, random);
      const auto w = offsetValues<Weight>(stride * (scales.size() - 1) + length, fill, random);
      const auto products = [&](const IntegerKernels& kernels) {
        // The four parts hold the single dots, then the scaled, the masked and the unscaled
        // product. Filling with -1 makes rows that a kernel leaves alone comparable too.
        std::vector<int32_t> out(4 * scales.size(), -1);
        const auto run = [&](size_t part, const uint16_t* rowScales, const uint8_t* mask) {
          (kernels.*matVec)(&out[part * scales.size()], x.data() + 1, w.data() + 1, scales.size(), n, stride, rowScales,
                            mask);
        };
        for (size_t r = 0; r < scales.size(); ++r) {
          out[r] = (kernels.*dot)(x.data() + 1, w.data() + 1 + r * stride, n, scales[r]);
        }
        run(1, scales.data(), nullptr);
        run(2, scales.data(), someRows.data());
        run(3, nullptr, nullptr);
        return out;
      };
      const std::vector<int32_t> expected = products(plain);
      for (int level = toInt(SimdLevel::Sse2); level <= toInt(cpuSimdLevel()); ++level) {
        ASSERT_EQ(products(integerKernels(static_cast<SimdLevel>(level))), expected)
            << "level " << level << ", n " << n;
      }
    }
  }
}

TEST(Kernels, EveryFormEqualsThePlainOne) {
  expectAllFormsEqualPlain(&IntegerKernels::dot4, &IntegerKernels::matVec4);
  expectAllFormsEqualPlain(&IntegerKernels::dot8, &IntegerKernels::matVec8);
  expectAllFormsEqualPlain(&IntegerKernels::dot16, &IntegerKernels::matVec16);
}

TEST(Kernels, ScaleAndWrapAsStoredNetsExpect) {
  const int16_t one[] = {4096, 4096};
  const uint8_t nibbles[] = {0x8f, 0x08, 0x77};
  const int8_t bytes[] = {127};
  const int16_t shorts[] = {32767, -1};
  for (const bool simd : {false, true}) {
    EXPECT_EQ(simdSelectDot4(simd)(one, nibbles, 1, 3584), -4096);
    EXPECT_EQ(simdSelectDot4(simd)(one, nibbles, 2, 3584), -9 * 4096);
    EXPECT_EQ(simdSelectDot4(simd)(one, nibbles + 1, 1, 3584), -8 * 4096);
    // 14 * 4096 * 65535 is 3758039040, too large for int32_t. It wraps to -536928256 before the
    // division, which truncates to -149812.
    EXPECT_EQ(simdSelectDot4(simd)(one, nibbles + 2, 2, 65535), (57344LL * 65535 - (1LL << 32)) / 3584);
    EXPECT_EQ(simdSelectDot8(simd)(one, bytes, 1, 65535), 520184);
    EXPECT_EQ(simdSelectDot8(simd)(one, bytes, 0, 65535), 0);
    EXPECT_EQ(simdSelectDot16(simd)(one, shorts, 2, 65535), 32766LL * 65535 >> 9);
  }
  EXPECT_STREQ(simdAccelerationName(), VRN_X86 ? "Using MMX acceleration" : "No SIMD acceleration");
}

TEST(Kernels, FloatDotKeepsFourPartialSums) {
  // 1e8 swallows a 1 in single precision, so the result tells which terms met it.
  const std::vector<float> a{1e8f, 1, 1, 1, 1, 1, 1, 1, -1e8f, 1, 1, 1, 1};
  const std::vector<float> ones(a.size(), 1);
  EXPECT_EQ(simdSelectDotFloat(false)(a.data(), ones.data(), a.size()), 11);
  // If element i goes to partial sum i % 4, the 1 at index 4 is lost: 1e8 + 1 - 1e8 is 0, the
  // other three sums reach 3 and the last element adds 1, which makes 10. A result of 11 means
  // that no 1 was lost, while a single running float sum would give 4.
  EXPECT_EQ(simdSelectDotFloat(true)(a.data(), ones.data(), a.size()), haveSIMD() ? 10 : 11);
}

TEST(Kernels, FloatUpdateStepsWithMomentum) {
  const std::vector<float> x{1, 2, 3, 4, 5};
  const std::vector<float> errors{2, -4};
  for (const bool simd : {false, true}) {
    std::vector<float> w(10, 1);
    std::vector<float> previous(10, 8);
    // The first step is 0.5 * 2 * 1 + 0.25 * 8 = 3, which is kept in previous and added to the
    // weight 1 to give 4.
    simdSelectAccumFloat(simd)(w.data(), 5, 2, x.data(), errors.data(), 0.5f, previous.data(), 0.25f);
    EXPECT_EQ(previous, (std::vector<float>{3, 4, 5, 6, 7, 0, -2, -4, -6, -8}));
    EXPECT_EQ(w, (std::vector<float>{4, 5, 6, 7, 8, 1, -1, -3, -5, -7}));
  }
}

TEST(Activations, GiveTheValuesThatModelsAreTunedTo) {
  using Cases = std::vector<std::pair<int32_t, int32_t>>;
  // The sigmoid table covers -32 to 31 steps of 0.13793103, which is -18078.9 to 17513.9 in units
  // of 1/4096. The neighbouring inputs test both sides of these ends, where the result jumps to 0
  // or 4096.
  for (const auto& [a, y] : Cases{{0, 2047},
                                  {4096, 2993},
                                  {-4096, 1102},
                                  {-18078, 48},
                                  {-18079, 0},
                                  {17513, 4039},
                                  {17514, 4096},
                                  {20000000, 4096},
                                  {INT32_MIN, 0}}) {
    EXPECT_EQ(dnnSigmoid(a), y) << a;
  }
  for (const auto& [a, y] : Cases{{0, -710}, {-4096, -1346}, {-47156, -11789}, {12000000, 0}, {-12000000, -11789}}) {
    EXPECT_EQ(dnnLogSigmoid(a), y) << a;
  }
  for (const auto& [a, y] : Cases{{0, -709}, {-4096, -1344}, {-47156, -11789}, {INT32_MAX, 0}, {INT32_MIN, -11789}}) {
    EXPECT_EQ(dnnLogSigmoidTruncating(a), y) << a;
  }
  for (const auto& [a, y] : Cases{{0, 2032}, {-1024, 1233}, {-2048, 742}, {-4096, 268}}) EXPECT_EQ(dnnExp(a), y) << a;
  for (const auto& [x, y] : Cases{{8192, 64}, {16384, 5646}, {16385, 5678}, {4096, -5614}, {0, -94314}}) {
    EXPECT_EQ(dnnLn(x), y) << x;
  }
}

// Each table entry is its rule rounded half up. The steps are single-precision constants, and the exponential and
// logarithm tables are read through their functions at the table's nodes.
TEST(Activations, TablesFollowTheirRules) {
  const auto rounded = [](double value) { return static_cast<int32_t>(std::floor(value + 0.5)); };
  for (int j = 0; j < 64; ++j) {
    const double sigmoidStep = static_cast<float>(j - 32) * 0.13793103f;
    const double logSigmoidStep = static_cast<float>(j - 32) * 0.08695652f;
    EXPECT_EQ(kSigmoidTable[j], rounded(4096.0 * 4096 / 565 / (1 + std::exp(-sigmoidStep)))) << j;
    EXPECT_EQ(kLogSigmoidTable[j], rounded(1024.0 * 1024 / 356 * std::log(1 / (1 + std::exp(-logSigmoidStep))))) << j;
    EXPECT_EQ(dnnExp(-32 * (63 - j)), rounded(2048 * std::exp(-(63.5 - j) / 64))) << j;
    EXPECT_EQ(dnnLn(8192 + 128 * j), rounded(8192 * std::log(1 + (j + 0.5) / 64))) << j;
  }
  EXPECT_EQ(dnnExp(-31), 2032 + (31 * (2064 - 2032) >> 5));
}

TEST(Activations, TrackTheRealFunctions) {
  for (int32_t a = -47000; a <= 47000; a += 3) {
    const double sigmoid = 1 / (1 + std::exp(-a / 4096.0));
    ASSERT_NEAR(dnnSigmoid(a), 4096 * sigmoid, 57) << a;
    // tanh(x) is 2 * sigmoid(2x) - 1, so it is allowed twice the error of the sigmoid.
    ASSERT_NEAR(dnnTanh(a), 4096 * std::tanh(a / 4096.0), 114) << a;
    ASSERT_NEAR(dnnLogSigmoid(a), 1024 * std::log(sigmoid), 67) << a;
    ASSERT_NEAR(dnnLogSigmoidTruncating(a), 1024 * std::log(sigmoid), 67) << a;
  }
}

}  // namespace
}  // namespace vrn
