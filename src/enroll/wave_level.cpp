/*
 * Measures and sets the level of 16-bit samples, and derives repeatable pseudo-random numbers from
 * them. waveNormalizeLevel takes its gain from waveLevelDb over the same samples that it then
 * scales, while getWaveHash stands apart and keeps no state between calls.
 */
#include "enroll/wave_level.h"

#include <cmath>
#include <limits>

#include "core/base/arithmetic.h"

namespace vrn {

double waveLevelDb(std::span<const int16_t> samples, size_t step) {
  double sum = 0;
  size_t counted = 0;
  // The step must not be 0, or the loop would not end; waveNormalizeLevel checks this before
  // calling.
  for (size_t i = 0; i < samples.size(); i += step) {
    sum += static_cast<double>(samples[i]) * samples[i];
    ++counted;
  }
  if (counted == 0 || sum == 0) return -std::numeric_limits<double>::infinity();
  return 10 * std::log10(sum / static_cast<double>(counted));
}

AdaptRC waveNormalizeLevel(WaveRecord& wave, float targetDb, uint32_t first, uint32_t count, float floorDb,
                           uint32_t step, bool saturate) {
  if (step == 0 || uint64_t{first} + count > wave.sampleCount || (count != 0 && !wave.samples)) return kAdaptMissing;
  const std::span samples(wave.samples + first, count);
  const double level = waveLevelDb(samples, step);
  // Silence has level -infinity and stops here; its gain would be infinite, and infinity times 0
  // is not a number.
  if (!(level > floorDb)) return kAdaptOk;
  // Divided by 20 because the gain acts on amplitude: from 60 to 80 dB it is 10.
  const double gain = std::pow(10.0, (targetDb - level) / 20);
  for (size_t i = 0; i < samples.size(); i += step) {
    const double scaled = std::round(samples[i] * gain);
    samples[i] = saturate ? saturate16(scaled) : static_cast<int16_t>(static_cast<int64_t>(scaled));
  }
  return kAdaptOk;
}

AdaptRC getWaveHash(const int16_t* samples, uint32_t count, int32_t seed, uint32_t n, Vector<uint32_t>& values) {
  values.clear();
  if (n == 0 || (!samples && count != 0)) return kAdaptMissing;
  constexpr uint64_t kFnvPrime = 0x100000001B3;
  uint64_t hash = 0xCBF29CE484222325;
  const auto feed = [&](uint32_t word, int bytes) {
    for (int b = 0; b < bytes; ++b) {
      hash ^= (word >> (8 * b)) & 0xFF;
      hash = wrappingMul(hash, kFnvPrime);
    }
  };
  feed(static_cast<uint32_t>(seed), 4);
  for (uint32_t i = 0; i < count; ++i) feed(static_cast<uint16_t>(samples[i]), 2);
  values.resize(n);
  for (uint32_t& value : values) {
    // The state advances by a constant and only a copy is mixed, so the first values are the same
    // whatever n is.
    hash = wrappingAdd(hash, 0x9E3779B97F4A7C15);
    uint64_t z = hash;
    z = wrappingMul(z ^ (z >> 30), 0xBF58476D1CE4E5B9);
    z = wrappingMul(z ^ (z >> 27), 0x94D049BB133111EB);
    value = static_cast<uint32_t>((z ^ (z >> 31)) >> 33);
  }
  return kAdaptOk;
}

}  // namespace vrn
