/*
 * Runs whole training and validation passes over a queue of samples, either on one worker in the
 * calling thread or on a pool of threads. A job record shared with the workers carries the queue,
 * the rate and the shared parameters, and is filled in before a pass is started. On the pool a
 * pass is a series of handshakes: command, proceed, progress until all is over, then the release
 * of the workers. Where workers train on parameters of their own, their mean goes into the shared
 * set during and after the pass. An empty result means that the pass failed.
 */
#include "nn/train/pass_runner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nn/train/train_report.h"

namespace vrn {
namespace {

// Counted in samples, summed over all workers.
constexpr uint64_t kTrainReportInterval = 10000;
constexpr uint64_t kValidateReportInterval = 1000;

// Only the first name counts, and it must match exactly; anything else, an empty list included,
// leads to the pool.
bool namesOneThread(std::span<const char* const> devices) {
  return !devices.empty() && devices[0] && std::strcmp(devices[0], "CPUx1") == 0;
}

// The classes among the first `count` samples.
Vector<uint8_t> findSeenClasses(const DnnTrainData& data, size_t count, size_t classes) {
  Vector<uint8_t> seen(classes);
  for (const int16_t label : std::span(data.labels).first(std::min(count, data.count))) {
    if (label >= 0 && std::cmp_less(label, classes)) seen[static_cast<size_t>(label)] = 1;
  }
  return seen;
}

// `select` picks the same array out of every set of parameters.
void average(std::span<const NetParameters* const> sources, NetParameters& result, auto select) {
  constexpr size_t kPiece = 2048;  // Stays in the nearest cache while the sources are added to it.
  Vector<float>& mean = select(result);
  // The length comes from the result, so every source needs arrays at least as long, and there
  // must be at least one source. 5000 values go in pieces of 2048, 2048 and 904; an array that
  // isn't in use is empty and is passed over.
  for (size_t start = 0; start < mean.size(); start += kPiece) {
    const std::span piece = std::span(mean).subspan(start, std::min(kPiece, mean.size() - start));
    std::copy_n(&select(*sources[0])[start], piece.size(), piece.begin());
    for (const NetParameters* source : sources.subspan(1)) {
      const float* values = &select(*source)[start];
      for (size_t i = 0; i < piece.size(); ++i) piece[i] += values[i];
    }
    for (float& value : piece) value /= static_cast<float>(sources.size());
  }
}

}  // namespace

PassRunner::PassRunner(const DnnF& model, const NetLayout& layout, const DnnTrainData& trainSet,
                       const DnnTrainOptions& options)
    : model_(model),
      alone_(namesOneThread(options.run.devices)),
      trainPlan_(nnSamplePlanCreate(trainSet, options.trainSampling, layout.output().computed)),
      random_(randCreate(kTrainSeed)),
      job_{.options = options, .layout = layout, .trainSet = trainSet} {
  const size_t classes = layout.output().computed;
  if (options.cvSet) cvPlan_ = nnSamplePlanCreate(*options.cvSet, options.cvSampling, classes);
  // Needs the sampling plan, which the initialiser list has already made.
  job_.classWeights = nnClassWeights(trainSet, classes, !options.classScale, trainPlan_);
  if (options.outputMask == OutputMask::SeenClasses && trainSet.hasLabels()) {
    job_.seenClasses = findSeenClasses(trainSet, trainPlan_.order.size(), classes);
  }
  loadModelWeights();
  if (options.momentum > 0) job_.shared.momentumSteps.resize(layout.weightCount);
  if (options.batchNorm) job_.shared.batchNorm = BatchNormState(layout.output().firstUnit);
}

NnError PassRunner::prepare() { return alone_ ? NnError::None : nnPoolPrepare(pool_); }

// Must come before the first pass, which uses either the worker or the pool made here.
NnError PassRunner::startWorkers() {
  if (alone_) {
    if (!workers_.emplace_back(TrainWorker::create(job_, ownContext_, random_.get()))) nnTrainWorkerFail(ownContext_);
    // The error code of the context answers for both outcomes, so a failed creation has to be
    // recorded there first.
    return static_cast<NnError>(ownContext_.errorCode);
  }
  const NnError error = nnPoolCreate(pool_, options().run.devices, work_, options().run.verbosity);
  job_.threads = pool_.contexts.size();
  return error;
}

bool PassRunner::stopWorkers(int point) { return alone_ || nnPoolSignal(pool_, NnStatus::Idle, NnStatus::Quit, point); }

// Puts back only the weights; momentum and batch-norm state stay as they are.
void PassRunner::loadModelWeights() {
  job_.shared.weights.assign(model_.weights, model_.weights + job_.layout.weightCount);
}

bool PassRunner::parametersAreFinite() const {
  // Whatever else has diverged shows in the weights, by a step or by folding.
  return std::ranges::all_of(job_.shared.weights, [](float weight) { return std::isfinite(weight); });
}

std::optional<NnPassSums> PassRunner::train(const SampleQueue& samples, float rate, const PassPoints& points,
                                            PassReport report) {
  job_.queue = samples;
  job_.learningRate = rate;
  job_.batchesSinceAverage = 0;
  // Between passes the shared weights are kept folded, which is how validation and the check for
  // finite values find them. Training needs them unfolded, and a failed pass returns without
  // folding them again.
  forEachNormalisedLayer(nnBatchNormUnfold);
  const auto sums = alone_ ? runAlone(kTrainPass) : runOnPool(kTrainPass, points, report);
  if (sums) forEachNormalisedLayer(nnBatchNormFold);
  return sums;
}

std::optional<NnPassSums> PassRunner::validate(const SampleQueue& samples, const PassPoints& points,
                                               PassReport report) {
  job_.queue = samples;
  return alone_ ? runAlone(kValidatePass) : runOnPool(kValidatePass, points, report);
}

std::optional<NnPassSums> PassRunner::runAlone(const NnPass& pass) {
  TrainWorker& worker = *workers_.front();
  // The result is read from this context, so what an earlier pass left there has to go first.
  ownContext_.progress = {};
  worker.resetPowers();  // A pool's workers keep theirs from epoch to epoch.
  if (!(pass.command == NnStatus::Train ? worker.train() : worker.validate())) return std::nullopt;
  return ownContext_.progress;
}

// The steps must keep this order, as each waits for the state that the one before brings about. A
// first check of 0 sets the verbosity of the checks to 0; a first check of 10 numbers those before
// the progress loop 10 to 13.
std::optional<NnPassSums> PassRunner::runOnPool(const NnPass& pass, const PassPoints& points, PassReport report) {
  const int verbosity = points.firstCheck != 0 ? options().run.verbosity : 0;
  printCheck(verbosity, points.firstCheck);
  if (!nnPoolSignal(pool_, NnStatus::Idle, pass.command, points.command)) return std::nullopt;
  printCheck(verbosity, points.firstCheck + 1);
  printCheck(verbosity, points.firstCheck + 2);
  if (!nnPoolProceed(pool_, pass, points.proceed)) return std::nullopt;
  printCheck(verbosity, points.firstCheck + 3);
  const auto sums = follow(pass, report);
  if (!sums) return std::nullopt;
  printCheck(verbosity, points.endCheck, "\r");
  if (!endPass(pass, points)) return std::nullopt;
  printCheck(verbosity, points.endCheck + 1);
  return sums;
}

std::optional<NnPassSums> PassRunner::follow(const NnPass& pass, PassReport report) {
  const uint64_t interval = pass.command == NnStatus::Train ? kTrainReportInterval : kValidateReportInterval;
  uint64_t nextReport = interval;
  for (;;) {
    const std::optional<NnPoolProgress> progress = nnPoolWaitProgress(pool_, pass, nextReport);
    if (!progress) return std::nullopt;
    if (progress->weightsReady) {
      // The mean has to be complete before the release, because released workers copy the shared
      // parameters.
      averageWorkersAt(NnStatus::WeightsReady);
      if (!nnPoolReleaseAveraged(pool_)) return std::nullopt;
    }
    if (progress->sums.samples >= nextReport) {
      report(progress->sums);
      // Counts on from the samples actually done, not from the mark: with an interval of 10000, a
      // report at 10350 puts the next at 20350.
      nextReport = progress->sums.samples + interval;
    }
    // Tested last, so that averaging and a report due in the same round still happen.
    if (progress->over) return progress->sums;
  }
}

bool PassRunner::endPass(const NnPass& pass, const PassPoints& points) {
  if (pass.command != NnStatus::Train || !job_.averagesGlobally()) {
    // With nothing to average, one signal both waits for the workers to be done and lets them
    // resume.
    return nnPoolSignal(pool_, pass.done, NnStatus::Resume, points.end);
  }
  // Waiting and resuming are split here, so that no worker goes on while its parameters are being
  // read.
  if (!nnPoolSignal(pool_, pass.done, std::nullopt, points.beforeAverage)) return false;
  averageWorkersAt(pass.done);
  return nnPoolSignal(pool_, std::nullopt, NnStatus::Resume, points.afterAverage);
}

// Into the shared parameters, which stay as they are while the workers copy them and go on.
void PassRunner::averageWorkersAt(NnStatus status) {
  Vector<const NetParameters*> sources;
  for (const auto& context : pool_.contexts) {
    // Workers in another status are left out, so the divisor is the number that really
    // contributed. If there are none, the shared parameters stay unchanged.
    if (context->status == status) sources.push_back(&workers_[context->threadNumber]->parameters());
  }
  if (sources.empty()) return;
  const auto averageArray = [&](auto select) { average(sources, job_.shared, select); };
  averageArray([](auto& p) -> auto& { return p.weights; });
  averageArray([](auto& p) -> auto& { return p.momentumSteps; });
  averageArray([](auto& p) -> auto& { return p.batchNorm.gamma; });
  averageArray([](auto& p) -> auto& { return p.batchNorm.beta; });
  // The count of batches towards the next average starts over.
  job_.batchesSinceAverage = 0;
}

void PassRunner::forEachNormalisedLayer(void (*change)(Rows, const BatchNormLayer&)) {
  if (!options().batchNorm) return;
  // Hidden layers only: the input layer has no weights, and the output layer is not normalised.
  // The bound is written as a sum so that it cannot wrap below 0.
  for (size_t l = 1; l + 1 < job_.layout.layers.size(); ++l) {
    const NetLayer& layer = job_.layout.layers[l];
    change(layer.rowsIn(job_.shared.weights.data()), {job_.shared.batchNorm, layer.firstUnit, layer.computed});
  }
}

}  // namespace vrn
