// The samples of one pass, which the workers take from the front, each sample going to exactly one of them.
#pragma once

#include "nn/train/pool.h"

namespace vrn {

struct SampleQueue {
  // Every sample in turn.
  explicit SampleQueue(const DnnTrainData& set) : data(&set), size(set.count) {}
  SampleQueue(const DnnTrainData& set, std::span<const uint32_t> samples)
      : data(&set), order(samples.data()), size(samples.size()) {}

  uint32_t operator[](size_t position) const { return order ? order[position] : static_cast<uint32_t>(position); }

  // The entries that are not skipped.
  size_t liveCount() const;

  const DnnTrainData* data;
  const uint32_t* order = nullptr;
  size_t size;
  size_t next = 0;  // Under the pool's mutex.
};

// Fills the start of `room` with the next samples that are not skipped, and returns that part: empty at the end of the
// pass or of the pool, and none, with `errorCode` set, if the mutex fails.
std::optional<std::span<const uint32_t>> nnClaimSamples(NnWorkerContext& context, SampleQueue& queue,
                                                        std::span<uint32_t> room);

// A worker's share of a pass that treats the samples one by one. False if the mutex fails.
[[nodiscard]] bool nnVisitSamples(NnWorkerContext& context, SampleQueue& queue, FunctionRef<void(uint32_t)> visit);

// The driver's side of such a pass: reports progress towards `total`, from `firstReport` samples on, until it is over.
[[nodiscard]] bool nnFollowVisits(NnPool& pool, const NnPass& pass, const NnRunOptions& options, uint64_t total,
                                  uint64_t firstReport);

}  // namespace vrn
