/*
 * Keeps running averages of frame values, one row of states for each decay, and scales them into
 * 16-bit features. update blends a frame into every row and, when the countdown ends, moves the
 * snapshots on by one. As the older snapshot is the one restored, rollBack goes back between one
 * and two countdowns.
 */
#include "nn/qualifier/background.h"

#include "dsp/fixed/fixed_math.h"
#include "nn/qualifier/nnpq_model.h"

namespace vrn {
namespace {

constexpr uint32_t kSecondQ10 = 1000 * kOneQ10;
constexpr int kAverageBits = 10;

// (weight x average + value) / (weight + 1). From the guard limit on that product would not fit 32 bits, so the
// average is divided first.
int32_t blend(int32_t average, int16_t value, int32_t weight, int32_t guardLimit) {
  // Half the weight is added for rounding. Weight 3, average 1024 (1.0) and value 5 give (3072 + 1
  // + 5120) / 4 = 2048, which is 2.0.
  const int32_t fresh = (weight >> 1) + value * kOneQ10;
  if (std::abs(int64_t{average}) < guardLimit) return wrappingAdd(wrappingMul(weight, average), fresh) / (weight + 1);
  return wrappingAdd(weight * (average / (weight + 1)), fresh / (weight + 1));
}

}  // namespace

NnpqBackground::NnpqBackground(const NnpqC4& model)
    : model_(model),
      frameCounts_(model.decayCount),
      averages_(size_t{model.decayCount} * model.statsDimension),
      newerSnapshot_(averages_),
      olderSnapshot_(averages_) {
  if (!model.fastStart) std::copy_n(model.windowLengths, model.decayCount, frameCounts_.begin());
  restartCountdown();
}

// A period of 10 ms gives 100 frames. The floor of 1 matters because update decrements before it
// tests, and an unsigned 0 would wrap.
void NnpqBackground::restartCountdown() { countdown_ = std::max(kSecondQ10 / model_.framePeriod, 1U); }

void NnpqBackground::update(std::span<const int16_t> frame) {
  int32_t* average = averages_.data();
  for (size_t decay = 0; decay < frameCounts_.size(); ++decay) {
    const int32_t weight = frameCounts_[decay];
    const int32_t guardLimit = model_.guardLimits[decay];
    for (const int16_t value : frame.first(model_.statsDimension)) {
      *average = blend(*average, value, weight, guardLimit);
      ++average;
    }
    if (weight < model_.windowLengths[decay]) ++frameCounts_[decay];
  }

  if (--countdown_ != 0) return;
  restartCountdown();
  olderSnapshot_.swap(newerSnapshot_);
  newerSnapshot_ = averages_;
}

void NnpqBackground::reset() {
  std::ranges::fill(olderSnapshot_, 0);
  rollBack();
}

void NnpqBackground::rollBack() {
  averages_ = olderSnapshot_;
  newerSnapshot_ = olderSnapshot_;
  restartCountdown();
}

void NnpqBackground::writeFeatures(std::span<int16_t> out) const {
  for (size_t i = 0; i < averages_.size(); ++i) {
    const int64_t gain = nnpqAverageGain(model_.windowLengths[i / model_.statsDimension]);
    // Adding half of one rounds to nearest: with a gain of 1, an average of 1536 (1.5) gives 2.
    out[i] = saturate16((gain * averages_[i] + kOneQ10 / 2) >> kAverageBits);
  }
}

}  // namespace vrn
