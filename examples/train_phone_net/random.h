// Random draws that are the same with every standard library, and cheap enough to make one for each sample of audio.
#pragma once

#include <cmath>
#include <cstdint>
#include <iterator>

namespace vrn::examples {

// The SplitMix64 generator.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  // An independent generator for each piece of work, so that it does not matter which thread takes which.
  Random fork(uint64_t piece) const { return Random(mix(mix(state_) + piece)); }

  size_t below(size_t limit) { return next() % limit; }
  bool chance(float probability) { return unit() < probability; }
  float between(float low, float high) { return low + (high - low) * unit(); }

  // Evenly on a logarithmic scale.
  float ratioBetween(float low, float high) { return low * std::pow(high / low, unit()); }

  // Close to a normal distribution: the sum of the four 16-bit parts of one draw.
  float normal(float deviation) {
    constexpr float kMean = 2 * UINT16_MAX, kDeviation = 37837.2F;
    const uint64_t bits = next();
    const auto sum =
        static_cast<int>((bits & UINT16_MAX) + (bits >> 16 & UINT16_MAX) + (bits >> 32 & UINT16_MAX) + (bits >> 48));
    return (static_cast<float>(sum) - kMean) * (deviation / kDeviation);
  }

  const auto& pick(const auto& items) { return items[below(std::size(items))]; }

 private:
  static uint64_t mix(uint64_t x) {
    x = (x ^ x >> 30) * 0xbf58476d1ce4e5b9;
    x = (x ^ x >> 27) * 0x94d049bb133111eb;
    return x ^ x >> 31;
  }

  uint64_t next() { return mix(state_ += 0x9e3779b97f4a7c15); }
  float unit() { return static_cast<float>(static_cast<int>(next() >> 40)) * 0x1p-24F; }

  uint64_t state_;
};

}  // namespace vrn::examples
