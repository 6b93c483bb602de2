/*
 * Keeps per-band sums and sums of squares over a sliding window of vectors, and derives from them
 * the mean and deviation that normalise a frame. The window opens with 80 copies of a fixed prior,
 * which leave it before the stream's own vectors do. An update changes the sums alone, so
 * normalizeFrame keeps using the old figures until computeMeanStd runs.
 */
#include "dsp/features/log_mel_statistics.h"

#include <algorithm>
#include <cmath>

namespace vrn {
namespace {

constexpr LogMelVector kPriorMeans = {
    12.103F, 11.893F, 13.678F, 14.772F, 15.355F, 15.682F, 15.499F, 15.466F, 15.397F, 15.46F,  15.499F, 15.238F,
    15.212F, 15.154F, 15.138F, 14.993F, 14.669F, 14.631F, 14.563F, 14.607F, 14.553F, 14.399F, 14.399F, 14.369F,
    14.441F, 14.358F, 14.322F, 14.4F,   14.565F, 14.483F, 14.318F, 14.553F, 14.338F, 14.587F, 14.648F, 14.752F,
    14.802F, 15.005F, 15.028F, 14.989F, 15.121F, 15.247F, 15.236F, 15.345F, 15.578F, 15.632F, 15.796F, 15.829F,
    15.933F, 15.992F, 16.03F,  16.102F, 16.125F, 16.07F,  16.099F, 16.065F, 15.97F,  15.806F, 15.713F, 15.657F,
    15.368F, 15.333F, 15.455F, 15.448F, 15.286F, 14.963F, 14.745F, 14.668F, 14.643F, 14.57F,  14.533F, 14.546F,
    14.648F, 14.766F, 14.914F, 14.973F, 14.964F, 15.071F, 15.232F, 14.968F,
};

constexpr LogMelVector kPriorMeanSquares = {
    154.48F, 152.0F,  200.08F, 233.54F, 252.16F, 262.29F, 256.64F, 255.59F, 253.06F, 254.84F, 256.36F, 248.35F,
    247.34F, 245.51F, 244.66F, 239.82F, 230.07F, 229.12F, 227.0F,  227.79F, 225.88F, 221.0F,  220.75F, 219.73F,
    221.49F, 218.89F, 218.27F, 220.67F, 225.44F, 223.29F, 218.56F, 225.3F,  219.07F, 226.18F, 228.27F, 231.14F,
    232.43F, 238.64F, 239.37F, 237.94F, 241.91F, 245.73F, 245.27F, 248.46F, 255.49F, 257.59F, 262.38F, 262.88F,
    265.97F, 267.76F, 268.92F, 271.11F, 271.79F, 270.14F, 270.96F, 270.13F, 267.44F, 262.25F, 259.29F, 256.92F,
    248.04F, 247.3F,  251.0F,  250.81F, 245.54F, 236.09F, 229.73F, 227.56F, 226.32F, 224.31F, 223.49F, 224.49F,
    227.34F, 230.52F, 235.05F, 236.85F, 236.42F, 239.41F, 244.08F, 236.08F,
};

}  // namespace

// The ring is not cleared, as no slot is subtracted before the new stream has written to it.
void LogMelStatistics::initStatistics() {
  updates_ = 0;
  for (size_t i = 0; i < kLogMelBands; ++i) {
    sums_[i] = kPriorWeight * kPriorMeans[i];
    sumsOfSquares_[i] = kPriorWeight * kPriorMeanSquares[i];
  }
  computeMeanStd();
}

// The new vector is added before the oldest is subtracted: in single precision the order shows.
void LogMelStatistics::updateStatistics(const LogMelVector& vector) {
  if (vector == LogMelVector{}) return;
  for (size_t i = 0; i < kLogMelBands; ++i) {
    sums_[i] += vector[i];
    sumsOfSquares_[i] += vector[i] * vector[i];
  }
  LogMelVector& slot = history_[updates_ % kWindow];
  if (size() == kWindow) {
    // The window is full once updates_ reaches 1420, as 80 + 1420 = 1500. Counts 1420 to 1499 each
    // drop one copy of the prior; from 1500 on, the slot about to be overwritten holds the oldest
    // vector.
    const bool dropsPrior = updates_ < kWindow;
    for (size_t i = 0; i < kLogMelBands; ++i) {
      sums_[i] -= dropsPrior ? kPriorMeans[i] : slot[i];
      sumsOfSquares_[i] -= dropsPrior ? kPriorMeanSquares[i] : slot[i] * slot[i];
    }
  }
  slot = vector;
  // Going from 3000 back to 1500 bounds the counter, yet leaves the next slot at 0 and the prior
  // marked as gone.
  if (++updates_ == 2 * kWindow) updates_ = kWindow;
}

void LogMelStatistics::computeMeanStd() {
  const auto count = static_cast<float>(size());
  for (size_t i = 0; i < kLogMelBands; ++i) {
    mean_[i] = sums_[i] / count;
    // Rounding can put the mean square just below the squared mean, and the root of a negative
    // number is NaN.
    deviation_[i] = std::sqrt(std::max(0.0F, sumsOfSquares_[i] / count - mean_[i] * mean_[i]));
  }
}

LogMelVector LogMelStatistics::normalizeFrame(const LogMelVector& vector) const {
  constexpr float kLowest = -2;  // Also for 0 / 0.
  constexpr float kHighest = 3;
  LogMelVector normalized;
  for (size_t i = 0; i < kLogMelBands; ++i) {
    // std::max returns its first argument if the second is NaN, so 0 / 0 becomes -2; with the
    // arguments swapped, NaN would pass through.
    normalized[i] = std::min(std::max(kLowest, (vector[i] - mean_[i]) / deviation_[i]), kHighest);
  }
  return normalized;
}

}  // namespace vrn
