/*
 * Hands the samples of a pass to workers in small runs and lets the driver follow how far they
 * have come. A worker loops over claiming, visiting and reporting; the shared position in the
 * queue moves only inside a claim, under the pool's mutex if there is a pool. The driver waits
 * until enough samples are done, then reports them.
 */
#include "nn/train/sample_queue.h"
#include "nn/train/messages.h"

#include <array>

namespace vrn {
namespace {

constexpr size_t kVisitRun = 64;  // Long enough that the workers seldom meet at the mutex.
constexpr uint64_t kVisitReportInterval = 1000;

void reportVisits(const NnRunOptions& options, uint64_t done, uint64_t total) {
  if (options.progress) {
    NnTrainProgress record{.userData = options.userData, .done = done, .total = total};
    options.progress(record, NnTrainPhase::Evaluation);
  } else if (options.verbosity > 0) {
    train_messages::sampleProgress(100.0 * static_cast<double>(done) / static_cast<double>(total));
  }
}

}  // namespace

size_t SampleQueue::liveCount() const {
  size_t live = 0;
  for (size_t position = 0; position < size; ++position) live += !data->isSkipped((*this)[position]);
  return live;
}

std::optional<std::span<const uint32_t>> nnClaimSamples(NnWorkerContext& context, SampleQueue& queue,
                                                        std::span<uint32_t> room) {
  size_t taken = 0;
  const auto claim = [&] {
    while (taken < room.size() && queue.next < queue.size) {
      // A skipped sample is written but not counted, so the next one overwrites it. The entries
      // before `taken` are therefore live, and an empty result never means merely that a run of
      // samples was all skipped.
      room[taken] = queue[queue.next++];
      taken += !queue.data->isSkipped(room[taken]);
    }
    return false;
  };
  if (!context.pool) {
    claim();
  } else if (!context.pool->quitting && context.pool->synchronise(claim) != NnSyncFailure::None) {
    context.fail(NnError::NoThreads);
    return std::nullopt;
  }
  return room.first(taken);
}

bool nnVisitSamples(NnWorkerContext& context, SampleQueue& queue, FunctionRef<void(uint32_t)> visit) {
  std::array<uint32_t, kVisitRun> room{};
  for (;;) {
    const std::optional<std::span<const uint32_t>> samples = nnClaimSamples(context, queue, room);
    if (!samples) return false;
    if (samples->empty()) return true;
    for (const uint32_t sample : *samples) visit(sample);
    if (!nnWorkerAdvance(context, {.samples = samples->size()})) return false;
  }
}

bool nnFollowVisits(NnPool& pool, const NnPass& pass, const NnRunOptions& options, uint64_t total,
                    uint64_t firstReport) {
  uint64_t target = firstReport;
  for (;;) {
    const std::optional<NnPoolProgress> progress = nnPoolWaitProgress(pool, pass, target);
    if (!progress) return false;
    if (progress->sums.samples >= target) reportVisits(options, progress->sums.samples, total);
    if (progress->over) return true;
    // Counts on from the number reached, not from the old target: a wake-up at 1064 sets the next
    // one at 2064.
    target = progress->sums.samples + kVisitReportInterval;
  }
}

}  // namespace vrn
