/*
 * Runs the training and validation passes of one thread. A worker claims mini-batches from the
 * job's queue, trains its own copy of the parameters and trades it with the job's shared ones,
 * while validation scores the shared weights directly. With a pool, workers write the shared
 * parameters under its mutex; blend, publish and trackStatistics do not take it themselves, so
 * their callers must. The averaging mode decides when a worker shares, during a pass and at its
 * end.
 */
#include "nn/train/train_worker.h"

#include <algorithm>

#include "nn/train/messages.h"
#include "nn/train/train_report.h"

namespace vrn {
namespace {

constexpr NnPass kPasses[] = {kTrainPass, kValidatePass};
constexpr NnWorkerRole kRole{.startPoint = 101, .idlePoint = 102, .passes = kPasses, .commands = "0, 10 and 20"};
constexpr int kAveragingPoint = 104;

bool canTrain(const NetLayout& layout, ErrorFunction errorFunction) {
  // Relies on Kl being the last enumerator, so that a number beyond it is refused.
  if (errorFunction > ErrorFunction::Kl) return false;
  return std::all_of(layout.layers.begin() + 1, layout.layers.end(), [&](const NetLayer& layer) {
    switch (layer.activation) {
      case DnnActivation::Sigmoid:
      case DnnActivation::Relu:
      case DnnActivation::Linear:
      case DnnActivation::ClippedRelu:
        return true;
      case DnnActivation::LogSoftmax:
        // Compared by address, so a hidden layer with the same activation is refused.
        return &layer == &layout.output() && errorFunction == ErrorFunction::CrossEntropy;
      default:
        return false;
    }
  });
}

Owned<SampleReader> openReader(const TrainJob& job, const DnnTrainData& data) {
  auto reader = SampleReader::create(data, job.options.featureContext, {job.options.timeMask, job.options.freqMask});
  return reader && reader->inputSize() == job.layout.input().computed ? std::move(reader) : nullptr;
}

// `out` may be either operand.
void mixSlowly(Vector<float>& out, const Vector<float>& old, const Vector<float>& fresh) {
  constexpr float kOldShare = 0.9F;
  constexpr float kFreshShare = 0.1F;
  // An old 1 and a fresh 2 give 1.1.
  for (size_t i = 0; i < out.size(); ++i) out[i] = kOldShare * old[i] + kFreshShare * fresh[i];
}

// All but the statistics of batch normalisation, which are measured and not trained.
void copyTrained(const NetParameters& from, NetParameters& to) {
  to.weights = from.weights;
  to.momentumSteps = from.momentumSteps;
  to.batchNorm.gamma = from.batchNorm.gamma;
  to.batchNorm.beta = from.batchNorm.beta;
}

}  // namespace

// Returns null after recording the reason in the context. Each set needs a reader that opens and
// matches the net's input size; the cross-validation one is made only if there is such a set.
Owned<TrainWorker> TrainWorker::create(TrainJob& job, NnWorkerContext& context, RandomGenerator* random) {
  auto trainReader = openReader(job, job.trainSet);
  auto cvReader = job.options.cvSet ? openReader(job, *job.options.cvSet) : nullptr;
  if (!trainReader || (job.options.cvSet && !cvReader)) {
    context.fail(NnError::SizeMismatch);
    return nullptr;
  }
  if (!canTrain(job.layout, job.options.errorFunction)) {
    context.fail(NnError::Unsupported);
    return nullptr;
  }
  return makeOwned<TrainWorker>(job, context, random, std::move(trainReader), std::move(cvReader));
}

// The job is borrowed and must outlive the worker. Without a caller's generator the worker makes
// its own, seeded by thread number so that threads get different seeds. The reference random_ may
// bind to it, so ownRandom_ has to be initialised first.
TrainWorker::TrainWorker(TrainJob& job, NnWorkerContext& context, RandomGenerator* random,
                         Owned<SampleReader> trainReader, Owned<SampleReader> cvReader)
    : job_(job),
      context_(context),
      ownRandom_(random ? nullptr : randCreate(kTrainSeed + static_cast<int32_t>(context.threadNumber))),
      random_(random ? *random : *ownRandom_),
      trainReader_(std::move(trainReader)),
      cvReader_(std::move(cvReader)),
      step_(job.layout, job.options, job.classWeights, job.seenClasses),
      own_(job.shared),
      claimed_(job.options.batchSize) {}

bool TrainWorker::train() {
  if (!context_.pool && job_.options.run.verbosity != 0) passSamples_ = job_.queue.liveCount();
  PassEnd end = PassEnd::Failed;
  // Without a pool nobody else would take the rest of the samples, so a pass that ends early is followed by another.
  do {
    if (!underMutex([&] { copyTrained(job_.shared, own_); })) return false;
    // The moments were gathered for weights that have just been replaced, so they start from zero
    // again. The powers are not touched here.
    step_.clearMoments();
    batchesSincePublish_ = 0;
    end = trainBatches();
    if (end == PassEnd::Failed || !shareAfterPass()) return false;
  } while (end == PassEnd::Early && !context_.pool);
  return true;
}

bool TrainWorker::validate() {
  if (!context_.pool && job_.options.run.verbosity != 0) passSamples_ = job_.queue.liveCount();
  // A validation pass can also run over the training set, so the queue's data picks the reader.
  SampleReader& reader = job_.queue.data == &job_.trainSet ? *trainReader_ : *cvReader_;
  while (const auto frames = nnClaimBatch(reader, nullptr)) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the loop's condition has tested it.
    if (*frames == 0) return true;
    // The shared weights are the ones that the model gets.
    if (!nnWorkerAdvance(context_, step_.score(job_.shared.weights.data()))) break;
    // An early end counts as success; false is kept for a failed claim or advance.
    if (!reportAlone(false) || job_.options.oneBatch) return true;
  }
  return false;
}

TrainWorker::PassEnd TrainWorker::trainBatches() {
  while (const auto frames = nnClaimBatch(*trainReader_, &random_)) {
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the loop's condition has tested it.
    if (*frames == 0) return PassEnd::UsedUp;
    const double loss = step_.train(own_, job_.learningRate, random_);
    ++batchesSincePublish_;
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the loop's condition has tested it.
    if (!nnWorkerAdvance(context_, {.samples = *frames, .error = loss})) break;
    // Copying the trained arrays leaves out mean and variance, so outside Moving each batch mixes
    // them into the shared ones at once. A Moving worker hands them over when it publishes.
    if (job_.options.batchNorm && !job_.averagesMoving() && !underMutex([&] { trackStatistics(); })) break;
    if (!reportAlone(true) || job_.options.oneBatch) return PassEnd::Early;
    if (!shareAfterBatch()) break;
  }
  return PassEnd::Failed;
}

// No value means failure, and 0 that the queue is used up. The samples land in the step's only
// batch, so they must be trained or scored before the next claim.
std::optional<size_t> TrainWorker::nnClaimBatch(SampleReader& reader, RandomGenerator* maskRandom) {
  const auto samples = nnClaimSamples(context_, job_.queue, claimed_);
  if (!samples) return std::nullopt;
  MiniBatch& batch = step_.batch();
  // The training set decides what kind of training this is.
  batch.hasTargets = job_.trainSet.hasTargets();
  batch.hasLabels = job_.trainSet.hasLabels() && job_.queue.data->hasLabels();
  reader.fillBatch(*samples, job_.layout, maskRandom, batch);
  return samples->size();
}

// A pool's driver reports for its workers. False asks for the end of the pass.
bool TrainWorker::reportAlone(bool training) const {
  const NnRunOptions& run = job_.options.run;
  if (context_.pool || run.verbosity == 0) return true;
  const NnPassSums& sums = context_.progress;
  // Without a callback the pass is never stopped from here; with one, its return value decides.
  if (!run.progress) {
    printPassProgress(sums, passSamples_, training);
    return true;
  }
  NnTrainProgress record{
      .done = sums.samples, .total = passSamples_, .value = static_cast<float>(training ? sums.error : sums.correct)};
  return run.progress(record, NnTrainPhase::Pass);
}

// Without a pool the action simply runs. False means that the pool did not carry it out, and
// callers then give up the pass.
bool TrainWorker::underMutex(FunctionRef<void()> action) {
  const auto quietly = [&] {
    action();
    return false;
  };
  if (context_.pool) return context_.pool->synchronise(quietly) == NnSyncFailure::None;
  action();
  return true;
}

bool TrainWorker::shareAfterBatch() {
  const uint32_t interval = job_.options.averagingInterval;
  // With an interval of 16 this publishes after the 17th batch and counts from 0 again. The
  // weights go out as they stand; blending waits for the end of the pass.
  if (job_.averagesMoving() && batchesSincePublish_ > interval) return underMutex([&] { publish(); });
  if (!job_.averagesGlobally()) return true;

  bool due = false;
  // All workers raise the same count. Since the test is >= and not ==, with an interval of 16 the
  // worker that ends the 16th batch signals, and so does the one that ends the 17th if the count
  // has not been set back.
  if (!underMutex([&] { due = ++job_.batchesSinceAverage >= interval; })) return false;
  if (!due) return true;
  if (!nnWorkerSignal(context_, NnStatus::WeightsReady, NnStatus::WeightsAveraged, kAveragingPoint)) return false;
  if (context_.status != NnStatus::Quit) copyTrained(job_.shared, own_);
  return true;
}

bool TrainWorker::shareAfterPass() {
  // A lone worker has nobody to blend with, so its trained arrays replace the shared ones.
  if (job_.threads == 1) return underMutex([&] { copyTrained(own_, job_.shared); });
  // With nothing new to give, a Moving worker would only overwrite what the others have learnt.
  if (job_.averagesGlobally() || batchesSincePublish_ == 0) return true;
  // One hold of the mutex covers both steps, or another worker's publish in between would be
  // overwritten unseen.
  return underMutex([&] {
    blend();
    publish();
  });
}

void TrainWorker::trackStatistics() {
  BatchNormState& shared = job_.shared.batchNorm;
  mixSlowly(shared.mean, shared.mean, own_.batchNorm.mean);
  mixSlowly(shared.variance, shared.variance, own_.batchNorm.variance);
}

void TrainWorker::blend() {
  const auto workers = static_cast<float>(job_.threads);
  for (size_t l = 1; l < job_.layout.layers.size(); ++l) {
    if (!weightsLearn(job_.options.learnFlags, l)) continue;
    const NetLayer& layer = job_.layout.layers[l];
    for (size_t i = layer.firstWeight; i < layer.firstWeight + layer.weightCount(); ++i) {
      // One worker's share shrinks as their number grows: with 4 workers, a shared 1 and an own 2
      // give 1.25.
      own_.weights[i] = ((workers - 1) * job_.shared.weights[i] + own_.weights[i]) / workers;
    }
  }
  // Normalisation keeps the fixed nine-to-one mix, however many workers there are.
  for (const auto array : BatchNormState::kArrays) {
    mixSlowly(own_.batchNorm.*array, job_.shared.batchNorm.*array, own_.batchNorm.*array);
  }
}

void TrainWorker::publish() {
  job_.shared.weights = own_.weights;
  job_.shared.batchNorm = own_.batchNorm;
  batchesSincePublish_ = 0;
}

void nnTrainWorker(NnWorkerContext& context, TrainJob& job, Vector<Owned<TrainWorker>>& workers) {
  // The pool starts one thread at a time, so the list needs no lock.
  TrainWorker* worker = workers.emplace_back(TrainWorker::create(job, context, nullptr)).get();
  const auto runPass = [&](const NnPass& pass) {
    return pass.command == NnStatus::Train ? worker->train() : worker->validate();
  };
  // Testing the pointer first keeps runPass from using a worker that create refused.
  if (!worker || !nnWorkerServe(context, kRole, runPass)) nnTrainWorkerFail(context);
}

void nnTrainWorkerFail(NnWorkerContext& context) {
  train_messages::deviceError(context.deviceIndex);
  nnWorkerEndFatally(context);
}

}  // namespace vrn
