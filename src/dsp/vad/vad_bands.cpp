#include "dsp/vad/vad_bands.h"

#include "dsp/fixed/block_float.h"

namespace vrn {
namespace {

// Q4 decibels that make up for what each band loses in the filters.
constexpr int kBandOffsets[kVadBandCount] = {368, 368, 272, 176, 176, 176};

// A frame whose total energy is no more than this is silence.
constexpr int kSilentEnergy = 10;

struct Halves {
  std::span<int16_t> high;
  std::span<int16_t> low;
};

// Splits a signal at half its bandwidth. Both halves come at half the rate, and lie in `room`, which is cut short.
Halves split(std::span<const int16_t> input, std::array<int16_t, 2>& states, std::span<int16_t>& room) {
  constexpr int kCoefficients[] = {20972, 5571};  // Q15.
  const size_t count = input.size() / 2;
  const Halves halves{room.first(count), room.subspan(count, count)};
  room = room.subspan(2 * count);

  int32_t sums[] = {states[0] << 16, states[1] << 16};
  const auto allPass = [&](int branch, int sample) {
    const int16_t out = wrap16(wrappingAdd(sums[branch], kCoefficients[branch] * sample) >> 16);
    sums[branch] = shiftLeft((sample << 14) - kCoefficients[branch] * out, 1);
    return out;
  };
  for (size_t i = 0; i < count; ++i) {
    const int even = allPass(0, input[2 * i]);
    const int odd = allPass(1, input[2 * i + 1]);
    halves.high[i] = wrap16(even - odd);
    halves.low[i] = wrap16(even + odd);
  }
  states = {wrap16(sums[0] >> 16), wrap16(sums[1] >> 16)};
  return halves;
}

// In Q4 decibels. Adds to `total`, but only for as long as that could still be silence.
int logEnergy(std::span<const int16_t> band, int& total) {
  constexpr int kMantissaBits = 15;
  constexpr int kDbPerOctave = 24660;  // Q13.

  const uint32_t peak = peakOf(band);
  int exponent = excessBits(peak * peak, 31 - static_cast<int>(std::bit_width(band.size())));
  uint32_t energy = 0;
  for (const int sample : band) energy += static_cast<uint32_t>(sample * sample) >> exponent;
  if (energy == 0) return 0;

  const int excess = static_cast<int>(std::bit_width(energy)) - kMantissaBits;
  const auto mantissa = static_cast<int>(shiftBy(energy, -excess));
  exponent += excess;
  if (total <= kSilentEnergy) total += exponent >= 0 ? kSilentEnergy + 1 : mantissa >> -exponent;

  // Q10, and linear between powers of two.
  const int log2 = ((kMantissaBits - 1) << 10) + ((mantissa - (1 << (kMantissaBits - 1))) >> 4);
  return std::max((kDbPerOctave * log2 >> 19) + (kDbPerOctave * exponent >> 9), 0);
}

}  // namespace

void VadBands::downsample(std::span<const int16_t> input, std::span<int16_t> output) {
  constexpr int kCoefficients[] = {5243, 1392};  // Q13.
  const auto allPass = [&](int branch, int sample) {
    const int16_t out = wrap16((downsampling_[branch] >> 1) + (kCoefficients[branch] * sample >> 14));
    downsampling_[branch] = sample - (kCoefficients[branch] * out >> 12);
    return out;
  };
  for (size_t i = 0; i < output.size(); ++i)
    output[i] = wrap16(allPass(0, input[2 * i]) + allPass(1, input[2 * i + 1]));
}

// Removes what lies below 80 Hz from the lowest band.
void VadBands::highPass(std::span<int16_t> samples) {
  constexpr int kZeros[] = {6631, -13262, 6631};  // Q14.
  constexpr int kPoles[] = {7756, -5620};
  auto& [x1, x2] = highPassInputs_;
  auto& [y1, y2] = highPassOutputs_;
  for (int16_t& sample : samples) {
    const int sum = kZeros[0] * sample + kZeros[1] * x1 + kZeros[2] * x2 + kPoles[0] * y1 + kPoles[1] * y2;
    x2 = std::exchange(x1, sample);
    sample = wrap16(sum >> 14);
    y2 = std::exchange(y1, sample);
  }
}

VadFeatures VadBands::analyze(std::span<const int16_t> frame) {
  std::array<int16_t, 3 * kVadLongestFrame> storage;
  std::span<int16_t> room = storage;
  const Halves at2000 = split(frame, splits_[0], room);
  const Halves at3000 = split(at2000.high, splits_[1], room);
  const Halves at1000 = split(at2000.low, splits_[2], room);
  const Halves at500 = split(at1000.low, splits_[3], room);
  const Halves at250 = split(at500.low, splits_[4], room);
  highPass(at250.low);

  const std::span<int16_t> bands[] = {at250.low, at250.high, at500.high, at1000.high, at3000.low, at3000.high};
  VadFeatures features{};
  int total = 0;
  for (size_t b = 0; b < kVadBandCount; ++b) features.levels[b] = wrap16(logEnergy(bands[b], total) + kBandOffsets[b]);
  features.hasSignal = total > kSilentEnergy;
  return features;
}

}  // namespace vrn
