/*
 * Verifies block floating-point scaling, the real and complex transforms, and the cosine and
 * window tables. In block floating point a whole array shares one exponent, which the calls
 * adjust, so it has to travel with the data. The 16-bit real transform must match a plain
 * reference bit for bit in each of its forms. Accuracy is measured separately, in dB against a
 * double-precision spectrum. The transforms take their cosines from the caller, so a table of the
 * right size is made first.
 */
#include "dsp/fixed/fft.h"

#include <gmock/gmock.h>

#include <numbers>
#include <random>

#include "dsp/fixed/block_float.h"
#include "dsp/fixed/fft_plan.h"
#include "dsp/fixed/tables.h"
#include "dsp/reference.h"
#include "support/recordings.h"

namespace vrn {
namespace {

using Complex = std::complex<double>;
using testing::ElementsAre;

// The table covers a quarter turn including both ends, 129 entries for 512 points. 4096 stands for
// 1 in either width.
template <typename T>
std::vector<T> twiddlesFor(size_t size) {
  std::vector<T> table(twiddleCount(size));
  modFeatureLibCosTable(table);
  return table;
}

TEST(BlockFloat, EveryPeakIsShiftedAsRepeatedHalvingAndDoublingWould) {
  for (const int low : {1, 4096, 8192, 10921}) {
    // With a single sample, the peak is that sample, so this loop covers each possible peak,
    // including INT16_MIN, whose magnitude does not fit in 16 bits.
    for (int value = INT16_MIN; value <= INT16_MAX; ++value) {
      int16_t actual[] = {wrap16(value)}, expected[] = {wrap16(value)};
      int exponent = 3, expectedExponent = 3;
      modFeatureLibNormalize16(actual, low, 2 * low, exponent, -40);
      test::plainNormalize(expected, low, 2 * low, expectedExponent, -40);
      ASSERT_TRUE(actual[0] == expected[0] && exponent == expectedExponent) << value << " into " << low;
    }
  }
}

TEST(BlockFloat, WideFormsReachTheEndsOfTheirTypes) {
  int exponent = 0;
  // Zeros have no peak to bring into range, so the exponent must stay.
  int32_t zeros[2] = {};
  modFeatureLibNormalize32(zeros, 8192, 16384, exponent);
  EXPECT_EQ(exponent, 0);

  int32_t wide[] = {INT32_MIN, -1};
  // 2^31 shifted right by 17 is 16384, the top of the range. The shift rounds down, so -1 stays -1
  // and does not become 0.
  modFeatureLibNormalize32(wide, 8192, 16384, exponent);
  EXPECT_THAT(wide, ElementsAre(-16384, -1));
  EXPECT_EQ(exponent, 17);

  uint32_t powers[] = {3, 1};
  // The exponent runs on from the call before: shifting left by 30 lowers it from 17 to -13.
  modFeatureLibNormalizeU32(powers, UINT32_MAX / 2, UINT32_MAX, exponent);
  EXPECT_THAT(powers, ElementsAre(3U << 30, 1U << 30));
  EXPECT_EQ(exponent, 17 - 30);
}

TEST(Fft, EveryFormOfTheRealTransformIsBitExact) {
  auto signals = test::extremeSignals();
  std::mt19937 random(4);
  for (int i = 0; i < 60; ++i) {
    // Peaks just around a stage's ceiling, where normalising has its odd cases.
    for (int16_t& sample : signals.emplace_back(1 + random() % 600)) {
      // For i = 3 the magnitudes run from 16382 to 16387; even i spread them over 9000 values
      // instead.
      sample = wrap16((random() % 2 ? 1 : -1) * int((16384 >> i % 3) + 3 - random() % (i % 2 ? 6 : 9000)));
    }
  }
  for (const size_t size : {4, 8, 16, 32, 64, 256, 512, 2048}) {
    const auto twiddles = twiddlesFor<int16_t>(size);
    for (test::Samples signal : signals) {
      // Cut or padded with zeros, so one signal serves all the sizes.
      signal.resize(size);
      test::Samples expected = signal;
      // A start other than 0 shows that the transform adds to the exponent it is given.
      int expectedExponent = -2;
      test::plainRealFft(twiddles.data(), expected, expectedExponent);
      for (const int form : {0, 1, 2}) {
        test::Samples actual = signal;
        int exponent = -2;
        if (form == 0) modFeatureLibRfft16(twiddles, actual, exponent);
        // Held to plain code here, while the next form leaves the level to its default; both must
        // give the same bits.
        if (form == 1) RealFftPlan(twiddles, size, SimdLevel::Plain).forward(actual, exponent);
        if (form == 2) RealFftPlan(twiddles, size).forward(actual, exponent);
        ASSERT_EQ(actual, expected) << size << " points, form " << form;
        ASSERT_EQ(exponent, expectedExponent);
      }
    }
  }
}

TEST(Fft, AConstantAtTheCeilingKeepsItsSign) {
  std::vector<int16_t> data(512, 16384);
  int exponent = 0;
  // Bin 0 is the sum, 512 * 16384 = 2^23. If 16384 + 16384 wrapped in 16 bits, it would turn into
  // -32768 and the sum would change sign.
  modFeatureLibRfft16(twiddlesFor<int16_t>(512), data, exponent);
  EXPECT_NEAR(std::ldexp(data[0], exponent), 512 * 16384, 4096);
}

// A ratio of energies, hence the factor 10: an error of a thousandth of the amplitude gives 60 dB.
// The shared exponent is applied to each value first.
template <typename T>
double signalToErrorDb(const std::vector<T>& actual, int exponent, const std::vector<double>& exact) {
  double signal = 0, error = 0;
  for (size_t i = 0; i < exact.size(); ++i) {
    signal += exact[i] * exact[i];
    error += std::pow(std::ldexp(actual[i], exponent) - exact[i], 2);
  }
  return 10 * std::log10(signal / error);
}

template <typename T>
void checkAgainstExactTransform(bool real, double leastDb) {
  constexpr size_t kSize = 512;
  std::mt19937 random(5);
  std::vector<T> data(kSize);
  for (T& value : data) value = static_cast<T>(int(random() % 20001) - 10000);
  const std::vector<double> signal(data.begin(), data.end());

  std::vector<Complex> points;
  // The 512 values are either 512 real points or 256 complex ones, with real and imaginary parts
  // in turn.
  for (size_t i = 0; i < kSize; i += real ? 1 : 2) points.emplace_back(signal[i], real ? 0 : signal[i + 1]);
  points = test::exactSpectrum(points);
  std::vector<double> spectrum;
  for (size_t k = 0; k < kSize / 2; ++k) spectrum.insert(spectrum.end(), {points[k].real(), points[k].imag()});
  // Real input has no imaginary part at frequency 0, so that place holds the bin at half the
  // sampling rate.
  if (real) spectrum[1] = points[kSize / 2].real();

  const auto core = real ? modFeatureLibRfftCore<T> : modFeatureLibFftCore<T>;
  int exponent = 0;
  core(FftDirection::Forward, twiddlesFor<T>(kSize), data, exponent);
  EXPECT_GT(signalToErrorDb(data, exponent, spectrum), leastDb);
  // The inverse starts from the data and exponent the forward pass left, and must return the
  // signal at its own level. The limit is 4 dB lower because the errors of both passes add up.
  core(FftDirection::Inverse, twiddlesFor<T>(kSize), data, exponent);
  EXPECT_GT(signalToErrorDb(data, exponent, signal), leastDb - 4);
}

TEST(Fft, AgreesWithAnExactTransformThereAndBack) {
  for (const bool real : {false, true}) {
    checkAgainstExactTransform<int16_t>(real, 55);
    checkAgainstExactTransform<int32_t>(real, 70);
  }
}

TEST(Tables, CosinesAreRoundedAndShortTablesHoldTheirEnds) {
  const auto table = twiddlesFor<int16_t>(512);
  for (int k = 0; k <= 128; ++k) EXPECT_EQ(table[k], std::lround(4096 * std::cos(k * std::numbers::pi / 256)));
  EXPECT_THAT(twiddlesFor<int32_t>(4), ElementsAre(4096, 0));
  EXPECT_THAT(twiddlesFor<int16_t>(0), ElementsAre(4096));
}

TEST(Tables, WindowsRiseToTheirPeakWithoutWrapping) {
  for (const size_t length : {100, 192, 285, 1000}) {
    std::vector<int16_t> hamming(length), hann(length);
    modFeatureLibHamming(hamming);
    modFeatureLibHann(hann);
    for (size_t i = 0; i < length; ++i) {
      // The arrays hold the rising half of a window of 2 * length points, hence the divisor.
      const double cosine = std::cos(2 * std::numbers::pi * double(i) / double(2 * length - 1));
      ASSERT_EQ(hamming[i], std::lround((0.54 - 0.46 * cosine) * (length == 192 ? 65536 : 65535)) / 2);
      // At the peak for length 1000 the product rounds to 65536, and half of that, 32768, would
      // wrap to a negative sample; the limit makes it 32767.
      ASSERT_EQ(hann[i], std::min(std::lround((1 - cosine) * 32768), 65535L) / 2);
    }
  }
  // Read as unsigned, INT16_MIN is 32768. Two entries mirrored cover only 4 of the 5 points, so
  // the last value also fills the middle.
  const int16_t half[] = {1, INT16_MIN};
  EXPECT_THAT(mirrorWindow<uint16_t>(half, 5), ElementsAre(1, 32768, 32768, 32768, 1));
}

}  // namespace
}  // namespace vrn
