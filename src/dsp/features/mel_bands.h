// Triangular mel bands over FFT bins, and the way from their sums to normalised log energies.
//
// Band i rises from edge i, peaks at edge i + 1 and falls to edge i + 2, so n bands have n + 2 edges.
#pragma once

#include <array>
#include <optional>

#include "dsp/features/filter_sums.h"
#include "dsp/fixed/block_float.h"
#include "dsp/fixed/fixed_math.h"

namespace vrn {

// The bank of 40 bands that most acoustic models are trained on.
struct StandardBands {
  static constexpr int kSampleRate = 16000;
  static constexpr int kLowEdgeHz = 2;
  static constexpr int kWindowMs = 24;
  static constexpr size_t kCount = 40;
  static constexpr std::array<int16_t, kCount> kMeans{
      12589, 13790, 15024, 15601, 15775, 15776, 15962, 16104, 16409, 16219, 15938, 15986, 15808, 15926,
      15882, 15860, 16083, 16190, 16478, 16680, 16668, 16650, 16792, 17002, 17159, 17169, 17106, 17162,
      17283, 17236, 17069, 16931, 16859, 16797, 16704, 16664, 16675, 16521, 16350, 15709};
  static constexpr std::array<int16_t, kCount> kScales{3621, 3602, 3749, 3850, 3893, 3882, 3963, 4026, 4011, 3988,
                                                       3926, 3816, 3710, 3611, 3576, 3568, 3541, 3524, 3529, 3509,
                                                       3462, 3421, 3409, 3436, 3462, 3425, 3385, 3392, 3387, 3381,
                                                       3356, 3357, 3342, 3326, 3329, 3316, 3315, 3342, 3373, 3476};
};

// Building.

// Edges evenly spaced in mel, each at the last bin below its frequency.
Vector<uint16_t> melBandEdges(size_t bands, double lowHz, double highHz, double sampleRate, size_t fftSize);

// Appends the weights of bins `first` to high - 1 under a triangle, in unsigned Q15.
void appendTriangle(Vector<int16_t>& weights, int first, int low, int peak, int high);

// The weights of the bins between each band's feet, band after band.
Vector<int16_t> melBandWeights(std::span<const uint16_t> edges);

// Gives a record, whose band count is `count`, its means and scales; empty ones become 0 and 1.
void setBandNormalization(int16_t*& means, int16_t*& scales, uint16_t& count, std::span<const int16_t> givenMeans,
                          std::span<const int16_t> givenScales);

// The logarithm of about the number of bins that the bands cover, which turns their total into a mean. Trained models
// expect the top two bands to be left out of the count.
int16_t melEnergyOffset(std::span<const uint16_t> edges, LogTableRecord log);

// Running.

// Whether a band's stored weights start at its lower edge or at the bin after it.
enum class FirstWeight { AtEdge, AfterEdge };

size_t melWeightCount(std::span<const uint16_t> edges, FirstWeight first);

// None unless the edges are in order and within the spectrum, and there are enough weights.
std::optional<FilterSums> melFilterSums(std::span<const uint16_t> edges, std::span<const int16_t> weights,
                                        FirstWeight first, size_t binCount, SimdLevel simd);

// A band's sum is halved until it has no more bits than this.
inline constexpr int kBandSumBits = 31;

// The window halves the signal, and so quarters its power.
inline constexpr int kWindowLossBits = 2;

// The mean is Q10 and the scale Q12; both are read as unsigned.
constexpr int16_t normalizeBand(int16_t log, int16_t mean, int16_t scale) {
  return wrap16(wrappingMul(log - static_cast<uint16_t>(mean), static_cast<uint16_t>(scale)) / kOneQ12);
}

// The total of a frame's bands, in units of 2^16, as mantissa x 2^exponent.
struct BandTotal {
  void add(uint32_t sum, int sumExponent) {
    const uint64_t total = mantissa + shiftBy(uint64_t{sum}, sumExponent - exponent - 16);
    const int halvings = excessBits(total, 32);
    mantissa = static_cast<uint32_t>(total >> halvings);
    exponent += halvings;
  }

  uint32_t mantissa = 0;
  int exponent = 0;
};

}  // namespace vrn
