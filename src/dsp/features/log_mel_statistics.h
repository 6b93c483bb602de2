// The running mean and standard deviation with which speech-to-text features are normalised. They cover the latest 1500
// vectors, and start from a prior that is worth 80, so that a stream's first vectors are already treated sensibly.
#pragma once

#include <array>

#include "core/base/memory.h"

namespace vrn {

inline constexpr size_t kLogMelBands = 80;
using LogMelVector = std::array<float, kLogMelBands>;

class LogMelStatistics {
 public:
  static constexpr size_t kWindow = 1500;
  static constexpr size_t kPriorWeight = 80;

  LogMelStatistics() : history_(kWindow) { initStatistics(); }

  // Forgets everything but the prior.
  void initStatistics();

  // Digital silence, a vector of zeros, is ignored.
  void updateStatistics(const LogMelVector& vector);

  // Takes in the updates since the last call.
  void computeMeanStd();

  // Values are limited to -2..3.
  LogMelVector normalizeFrame(const LogMelVector& vector) const;

  // The vectors that count, copies of the prior included.
  size_t size() const { return std::min(kPriorWeight + updates_, kWindow); }

 private:
  Vector<LogMelVector> history_;  // A ring. Copies of the prior are not stored.
  size_t updates_ = 0;
  LogMelVector sums_{};
  LogMelVector sumsOfSquares_{};
  LogMelVector mean_{};
  LogMelVector deviation_{};
};

}  // namespace vrn
