/*
 * Condenses the scores and durations of a run of phones into a fixed list of statistics. One pass
 * for each quantity gives its sum, mean and deviation; joint then goes over the phones again with
 * those, to average products of z-scores. The order of the result is part of the contract with
 * whoever reads it by index.
 */
#include "nn/qualifier/float_moments.h"

#include <algorithm>
#include <cmath>

namespace vrn {
namespace {

constexpr float kScoreOne = 32;
constexpr float kTrainedFrameMs = 15;  // Whatever the real frames are.
constexpr float kScale = 5000;
constexpr float kTypicalScore = 20;
constexpr float kTypicalDurationMs = 100;

float scoreOf(const Segment& phone) { return static_cast<float>(phone.score) / kScoreOne; }
float durationOf(const Segment& phone) { return static_cast<float>(phone.end - phone.begin) * kTrainedFrameMs; }

struct Spread {
  float sum = 0;
  float mean = 0;
  float deviation = 0;
};

// The variance is the mean square less the squared mean: values 1 and 3 give 10 / 2 - 4 = 1.
// Rounding can push it slightly below zero for nearly equal values, and the floor keeps the square
// root from giving NaN.
Spread spreadOf(std::span<const Segment> phones, float (*valueOf)(const Segment&)) {
  float sum = 0;
  float squares = 0;
  for (const Segment& phone : phones) {
    const float value = valueOf(phone);
    sum += value;
    squares += value * value;
  }
  const auto count = static_cast<float>(phones.size());
  const float mean = sum / count;
  return {sum, mean, std::sqrt(std::max(squares / count - mean * mean, 0.0F))};
}

}  // namespace

std::array<float, kFloatMomentCount> nnpqFloatMoments(std::span<const Segment> phones) {
  const Spread score = spreadOf(phones, scoreOf);
  const Spread duration = spreadOf(phones, durationOf);

  // The mean of a product of the two z-scores.
  const auto joint = [&](auto product) {
    float sum = 0;
    for (const Segment& phone : phones) {
      // Phones of equal length have no spread in duration, so their z-score counts as 0 instead of
      // dividing by zero.
      sum += product((scoreOf(phone) - score.mean) / score.deviation,
                     duration.deviation == 0 ? 0 : (durationOf(phone) - duration.mean) / duration.deviation);
    }
    return sum / static_cast<float>(phones.size());
  };
  // A mean score of 20 or a mean duration of 100 ms comes out as 5000. The third-order products go
  // through a cube root, which keeps their sign.
  return {score.sum,
          duration.sum,
          score.mean * kScale / kTypicalScore,
          duration.mean * kScale / kTypicalDurationMs,
          score.deviation * kScale / kTypicalScore,
          joint([](float s, float d) { return s * d; }) * kScale,
          duration.deviation * kScale / kTypicalDurationMs,
          std::cbrt(joint([](float s, float) { return s * s * s; })) * kScale,
          std::cbrt(joint([](float s, float d) { return s * s * d; })) * kScale,
          std::cbrt(joint([](float s, float d) { return s * d * d; })) * kScale,
          std::cbrt(joint([](float, float d) { return d * d * d; })) * kScale};
}

}  // namespace vrn
