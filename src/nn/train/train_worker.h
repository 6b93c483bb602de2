// A training worker: its passes over the samples, and how it shares weights with the others.
#pragma once

#include "nn/train/sample_queue.h"
#include "nn/train/sample_reader.h"
#include "nn/train/train_step.h"

namespace vrn {

inline constexpr int32_t kTrainSeed = 42;

// What the driver and its workers share.
struct TrainJob {
  const DnnTrainOptions& options;
  const NetLayout& layout;
  const DnnTrainData& trainSet;
  Vector<float> classWeights;
  Vector<uint8_t> seenClasses;

  // The driver sets these between passes.
  size_t threads = 1;
  float learningRate = 0;
  SampleQueue queue{trainSet};

  // Within a training pass these are under the pool's mutex, except that with Global averaging only the driver writes
  // the trained values, while all workers wait. Any batch normalisation is folded in at all other times.
  NetParameters shared;
  uint32_t batchesSinceAverage = 0;

  bool averagesGlobally() const { return threads > 1 && options.averaging == WeightAveraging::Global; }
  bool averagesMoving() const { return threads > 1 && options.averaging == WeightAveraging::Moving; }
};

class TrainWorker {
 public:
  // Null, with `errorCode` set, if the net does not fit the data or cannot be trained. `random` serves dropout and the
  // masks; without one the worker makes its own.
  static Owned<TrainWorker> create(TrainJob& job, NnWorkerContext& context, RandomGenerator* random);

  TrainWorker(TrainJob& job, NnWorkerContext& context, RandomGenerator* random, Owned<SampleReader> trainReader,
              Owned<SampleReader> cvReader);

  // Each does its share of the job's queue. False if the pool has broken down.
  [[nodiscard]] bool train();
  [[nodiscard]] bool validate();

  void resetPowers() { step_.resetPowers(); }

  // The driver may read them while the worker waits for it.
  const NetParameters& parameters() const { return own_; }

 private:
  enum class PassEnd { UsedUp, Early, Failed };

  PassEnd trainBatches();
  std::optional<size_t> nnClaimBatch(SampleReader& reader, RandomGenerator* maskRandom);
  bool reportAlone(bool training) const;
  bool underMutex(FunctionRef<void()> action);

  bool shareAfterBatch();
  bool shareAfterPass();
  void trackStatistics();
  void blend();
  void publish();

  TrainJob& job_;
  NnWorkerContext& context_;
  Owned<RandomGenerator> ownRandom_;
  RandomGenerator& random_;
  Owned<SampleReader> trainReader_;
  Owned<SampleReader> cvReader_;  // Null without a cross-validation set.
  TrainStep step_;
  NetParameters own_;
  Vector<uint32_t> claimed_;
  size_t passSamples_ = 0;  // For the reports of a worker without a pool.
  uint32_t batchesSincePublish_ = 0;
};

// The thread function of the training pool. The worker is left in `workers`, where it outlives its thread.
void nnTrainWorker(NnWorkerContext& context, TrainJob& job, Vector<Owned<TrainWorker>>& workers);

// Announces that a training worker has failed.
void nnTrainWorkerFail(NnWorkerContext& context);

}  // namespace vrn
