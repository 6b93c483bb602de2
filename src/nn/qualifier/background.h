// The recent background, as the nnPQ qualifier knows it: decaying averages of each state's probability, over several
// window lengths, with two snapshots a second apart to go back to.
#pragma once

#include "core/base/memory.h"
#include "core/records/nnpq.h"

namespace vrn {

class NnpqBackground {
 public:
  // The model is sound, and outlives this.
  explicit NnpqBackground(const NnpqC4& model);

  void update(std::span<const int16_t> frame);

  // Clears the averages and the snapshots. A window that has filled stays full.
  void reset();

  // To the older snapshot.
  void rollBack();

  // One value for each decay and state.
  void writeFeatures(std::span<int16_t> out) const;

 private:
  void restartCountdown();

  const NnpqC4& model_;
  uint32_t countdown_ = 0;       // The frames to the next snapshot.
  Vector<int32_t> frameCounts_;  // By decay: the weight of the past, which grows to the window length.
  Vector<int32_t> averages_;     // Q10, by decay and state.
  Vector<int32_t> newerSnapshot_;
  Vector<int32_t> olderSnapshot_;
};

}  // namespace vrn
