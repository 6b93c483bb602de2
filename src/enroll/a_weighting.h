// A-weighting of recordings: the frequency weighting of sound level meters, which follows how loud the ear finds
// each frequency, so that levels and noise ratios are judged as a listener would.
//
// The analogue curve (four real poles at about 20.6 Hz, twice; 107.7 Hz; 737.9 Hz; and 12194 Hz, twice; four zeros at
// 0 Hz) is carried to the sample rate by the bilinear transform and scaled to exactly 0 dB at 1 kHz. The filter runs
// in double precision as three second-order sections.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "core/base/memory.h"

namespace vrn {

// One section: y = b0 x + b1 x' + b2 x'' - a1 y' - a2 y''.
struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The rates that the weighting is made for.
inline constexpr uint32_t kAWeightingLowestRate = 8000;
inline constexpr uint32_t kAWeightingHighestRate = 192000;

// The sections of the filter at the rate, or nothing for a rate outside the range above.
std::optional<std::array<Biquad, 3>> aWeightingSections(uint32_t sampleRate);

// A new A-weighted copy of the samples, saturated to 16 bits. `channels` is the interleaving; only 1 is supported.
// Empty for an unsupported rate or interleaving.
std::optional<Vector<int16_t>> filterdba(std::span<const int16_t> samples, uint32_t sampleRate, uint16_t channels);

// To the nearest 16-bit value, halves away from zero, saturated.
inline int16_t roundToSample(double value) {
  if (!(value > -32768.5)) return INT16_MIN;
  if (value >= 32767.5) return INT16_MAX;
  return static_cast<int16_t>(std::lround(value));
}

}  // namespace vrn
