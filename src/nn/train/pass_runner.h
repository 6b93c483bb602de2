// Runs the passes of one training call, on a pool or on the caller's thread, for the epochs and the rate search alike.
#pragma once

#include "nn/train/train_worker.h"

namespace vrn {

// The numbers by which messages name the driver's waits in one kind of pass.
struct PassPoints {
  int command;
  int proceed;
  int end;
  int beforeAverage = 0;  // These two take the place of `end` with Global averaging.
  int afterAverage = 0;
  int firstCheck = 0;  // Of the four trace lines at the start of the pass and the two at its end; 0 for none.
  int endCheck = 0;
};

// Told a pool's sums now and then during a pass.
using PassReport = FunctionRef<void(const NnPassSums&)>;

class PassRunner {
 public:
  // All are borrowed, and must have been checked against each other.
  PassRunner(const DnnF& model, const NetLayout& layout, const DnnTrainData& trainSet, const DnnTrainOptions& options);

  // Gets the platform's support for threads, if it is needed.
  NnError prepare();
  NnError startWorkers();
  [[nodiscard]] bool stopWorkers(int point);
  void printStats() const { nnPoolPrintStats(pool_); }

  bool isAlone() const { return alone_; }
  size_t threads() const { return job_.threads; }
  const DnnTrainOptions& options() const { return job_.options; }
  RandomGenerator& random() { return *random_; }

  void shuffleTraining() { nnSamplePlanShuffle(trainPlan_, *random_); }
  void shuffleValidation() { nnSamplePlanShuffle(cvPlan_, *random_); }
  std::span<uint32_t> trainOrder() { return trainPlan_.order; }
  SampleQueue trainQueue() const { return {job_.trainSet, trainPlan_.order}; }
  SampleQueue cvQueue() const { return {*job_.options.cvSet, cvPlan_.order}; }

  // What the passes start from and leave their result in.
  NetParameters& parameters() { return job_.shared; }
  void loadModelWeights();
  bool parametersAreFinite() const;

  // Each gives none if the pool has broken down.
  std::optional<NnPassSums> train(const SampleQueue& samples, float rate, const PassPoints& points, PassReport report);
  std::optional<NnPassSums> validate(const SampleQueue& samples, const PassPoints& points, PassReport report);

 private:
  std::optional<NnPassSums> runAlone(const NnPass& pass);
  std::optional<NnPassSums> runOnPool(const NnPass& pass, const PassPoints& points, PassReport report);
  std::optional<NnPassSums> follow(const NnPass& pass, PassReport report);
  bool endPass(const NnPass& pass, const PassPoints& points);
  void averageWorkersAt(NnStatus status);
  void forEachNormalisedLayer(void (*change)(Rows, const BatchNormLayer&));

  // The pool's thread function.
  struct Work {
    void operator()(NnWorkerContext& context) const { nnTrainWorker(context, runner.job_, runner.workers_); }
    PassRunner& runner;
  };

  const DnnF& model_;
  bool alone_;
  SamplePlan trainPlan_;
  SamplePlan cvPlan_;
  Owned<RandomGenerator> random_;
  TrainJob job_;
  NnWorkerContext ownContext_;  // For a worker on the caller's thread.
  Vector<Owned<TrainWorker>> workers_;
  Work work_{*this};
  NnPool pool_;
};

}  // namespace vrn
