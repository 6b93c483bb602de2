/*
 * Refuses unusable arguments and non-finite features before any training, then drives a PassRunner
 * through epochs of one training pass and, if there is a cross-validation set, one validation
 * pass. The runner is prepared and its workers started before the first epoch, and they are
 * stopped after the last. Training holds what outlives an epoch: the rate, the best error so far,
 * and whether an epoch's weights have reached the model. Each epoch loads the model's weights
 * again, so the model is the place where an accepted result is handed on.
 */
#include "nn/train/trainer.h"

#include <algorithm>
#include <cmath>

#include "nn/train/messages.h"
#include "nn/train/pass_runner.h"
#include "nn/train/rate_search.h"
#include "nn/train/train_report.h"

namespace vrn {
namespace {

// Serves twice: as the first best error, which an ordinary error beats, and as the error of a
// diverged epoch, which lets training go on where an empty optional would end it.
constexpr double kWorstError = 1e19;

constexpr PassPoints kTrainPoints{
    .command = 19, .proceed = 20, .end = 23, .beforeAverage = 21, .afterAverage = 22, .firstCheck = 1, .endCheck = 5};
constexpr PassPoints kValidatePoints{.command = 11, .proceed = 24, .end = 25, .firstCheck = 7, .endCheck = 12};
constexpr int kQuitPoint = 26;
constexpr int kCheckBeforeEpochs = 0;
constexpr int kCheckAfterEpochs = 14;
constexpr int kCheckBeforeStats = 15;

bool holdsSamples(const DnnTrainData& data) { return data.isWellFormed() && data.liveCount() > 0; }

// Whether both sets have what the output layer is trained on.
bool hasAnswers(const NetLayer& output, const DnnTrainData& trainSet, const DnnTrainOptions& options) {
  const DnnTrainData& cvSet = options.cvSet ? *options.cvSet : trainSet;
  const bool isClassifier = output.activation == DnnActivation::Sigmoid ||
                            output.activation == DnnActivation::LogSoftmax ||
                            output.activation == DnnActivation::ClippedRelu;
  // A classifier needs targets only if the training set brings them, and then both sets need them.
  // A sigmoid net whose training set has targets is refused if its cross-validation set has labels
  // alone.
  const bool needsTargets = !isClassifier || trainSet.hasTargets();
  const auto hasTargets = [&](const DnnTrainData& set) {
    // Target rows may be wider than the output but not narrower: with 8 computed outputs, a target
    // size of 10 passes and one of 7 does not.
    return set.hasTargets() && set.targetSize >= output.computed;
  };

  void (*complaint)() = nullptr;
  if (needsTargets && !(hasTargets(trainSet) && hasTargets(cvSet))) {
    complaint = train_messages::noTargetValues;
  } else if (needsTargets ? output.activation == DnnActivation::LogSoftmax && !trainSet.hasLabels()
                          : !trainSet.hasLabels() || !cvSet.hasLabels()) {
    // A softmax output whose training set has targets still needs that set's labels. The
    // cross-validation labels are checked only when no targets are needed.
    complaint = train_messages::noClassValues;
  }
  if (complaint && options.run.verbosity != 0) complaint();
  return !complaint;
}

NnError checkArguments(const std::optional<NetLayout>& layout, const DnnTrainData& trainSet,
                       const DnnTrainOptions& options) {
  if (options.run.devices.empty()) return NnError::BadArgument;
  if (options.minimumRate > options.learningRate) return NnError::MinimumRateTooHigh;
  // The layout comes first because the later terms dereference it. The learn flags may be absent,
  // or else may fall short of the layers by one at most: 4 layers need 3 flags. Adding 1 on the
  // left avoids an unsigned subtraction.
  const bool sound = layout && options.batchSize > 0 && holdsSamples(trainSet) &&
                     (!options.cvSet || holdsSamples(*options.cvSet)) &&
                     (options.learnFlags.empty() || options.learnFlags.size() + 1 >= layout->layers.size()) &&
                     hasAnswers(layout->output(), trainSet, options);
  return sound ? NnError::None : NnError::BadArgument;
}

// The index of the first value that is infinite or not a number, in a row that is read.
std::optional<size_t> firstNonFinite(const DnnTrainData& set) {
  if (!set.hasFloatRows()) return std::nullopt;
  for (size_t sample = 0; sample < set.count; ++sample) {
    // Skipped samples are not examined, so a non-finite value in one of them does not stop the
    // call.
    if (set.isSkipped(sample)) continue;
    const std::span row(&set.floatRows[sample * set.dim], set.dim);
    const auto bad = std::ranges::find_if(row, [](float x) { return !std::isfinite(x); });
    // Counted from the start of all float rows, skipped ones included: position 5 of sample 3 with
    // 40 features gives 125, and checkFinite gets the sample back as 125 / 40 = 3.
    if (bad != row.end()) return sample * set.dim + static_cast<size_t>(bad - row.begin());
  }
  return std::nullopt;
}

// One such value makes every epoch diverge, so that training would leave the net as it was.
DnnTrainResult checkFinite(const DnnTrainData& trainSet, const DnnTrainOptions& options) {
  for (const DnnTrainData* set : {&trainSet, options.cvSet}) {
    const std::optional<size_t> index = set ? firstNonFinite(*set) : std::nullopt;
    if (!index) continue;
    if (options.run.verbosity != 0) train_messages::nonFiniteFeature(set != &trainSet, *index, *index / set->dim);
    return {.error = NnError::NonFiniteFeature, .badValue = *index};
  }
  return {};
}

// A saved array of another size, such as an empty one, is ignored, and the current values stay.
void restoreIfFitting(const Vector<float>& saved, Vector<float>& array) {
  if (saved.size() == array.size()) array = saved;
}

// The epochs of one call, and the decisions between them.
class Training {
 public:
  Training(DnnF& model, PassRunner& runner)
      : model_(model), runner_(runner), options_(runner.options()), rate_(options_.learningRate) {}

  DnnTrainResult run() {
    if (runner_.threads() == 1 && options_.averagingInterval == 0) return {NnError::NoAveragingInterval};
    if (options_.rateSearch != RateSearch::None) {
      if (const NnError error = searchRate(); error != NnError::None) return {error};
    }
    printCheck(options_.run.verbosity, kCheckBeforeEpochs);
    bool ran = false;
    for (epoch_ = options_.firstEpoch; epoch_ < options_.endEpoch; ++epoch_) {
      // Empty only if a pass failed. A diverged epoch gives kWorstError instead and leaves the
      // loop running at a lowered rate.
      const std::optional<double> error = runEpoch();
      if (!error) return {NnError::TrainingFailed};
      ran = true;
      // Leaving here keeps epoch_ at the epoch that met the rule, and skips its report. With
      // epochs 0 to 10, a stop in the fourth gives 3, while running through gives 10.
      if (rate_ < options_.minimumRate || *error < options_.targetError) break;
      reportEpoch();
    }
    printCheck(options_.run.verbosity, kCheckAfterEpochs);
    if (!runner_.stopWorkers(kQuitPoint)) return {NnError::TrainingFailed};
    printCheck(options_.run.verbosity, kCheckBeforeStats);
    if (options_.run.verbosity > 1) runner_.printStats();
    // An empty range of epochs is no failure, hence `ran`: without it such a call would be refused
    // for having kept nothing.
    if (ran && !kept_) {
      if (options_.run.verbosity != 0) train_messages::noEpochKept();
      return {NnError::TrainingFailed};
    }
    return {NnError::None, epoch_};
  }

 private:
  NnError searchRate() {
    if (options_.averagingInterval == 0) {
      train_messages::noRateSearchWithoutAveraging();
      return NnError::Unsupported;
    }
    if (options_.run.verbosity > 1) {
      const bool around = options_.rateSearch == RateSearch::BestInRange;
      train_messages::searchingForRate(around, rate_);
    }
    runner_.shuffleTraining();
    runner_.shuffleValidation();
    const std::optional<float> found = dnnLearningRateSearch(runner_);
    if (!found) return NnError::TrainingFailed;
    rate_ = *found;
    return NnError::None;
  }

  // Gives the error by which the epoch was judged.
  std::optional<double> runEpoch() {
    runner_.loadModelWeights();
    // Must follow the load, since the saved arrays replace what it has just put into the runner's
    // parameters.
    restoreState();
    // Taken after the load and restore but before the passes, which change these parameters. Both
    // ways of rejecting an epoch below take from this copy.
    NetParameters before = runner_.parameters();
    if (!runPasses()) return std::nullopt;

    const double error = (options_.cvSet ? validation_ : training_).meanError();
    if (!std::isfinite(error) || !runner_.parametersAreFinite()) {
      // Not even its steps and statistics may reach the next epoch.
      runner_.parameters() = std::move(before);
      rate_ *= options_.rateFactor;
      return kWorstError;
    }
    // Happens before the epoch is compared with the best, so one that is worse but finite still
    // hands on its momentum steps. A diverged epoch has already returned and leaves the state
    // alone.
    if (options_.state) saveState(*options_.state);
    // An equal error counts as an improvement. With errors 0.50, 0.40, 0.45, a rate of 0.01 and a
    // factor of 0.5, the third epoch lowers the rate to 0.005, and with keepBest the model stays
    // at the second epoch's weights.
    const bool improved = error <= best_;
    if (improved) {
      best_ = error;
    } else {
      rate_ *= options_.rateFactor;
    }
    if (improved || !options_.keepBest) {
      std::ranges::copy(runner_.parameters().weights, model_.weights);
      kept_ = true;
    } else {
      // The model's weights stay folded with the statistics they had, which the next epoch unfolds them with.
      runner_.parameters().batchNorm = std::move(before.batchNorm);
    }
    return error;
  }

  bool runPasses() {
    runner_.shuffleTraining();
    // Counted once, after the first shuffle, and then reused as the total in progress records.
    if (trainSamples_ == 0) trainSamples_ = runner_.trainQueue().liveCount();
    const auto trained = runner_.train(runner_.trainQueue(), rate_, kTrainPoints,
                                       [&](const NnPassSums& sums) { reportPass(sums, trainSamples_, true); });
    if (!trained) return false;
    training_ = *trained;
    if (!options_.cvSet) return true;

    runner_.shuffleValidation();
    if (cvSamples_ == 0) cvSamples_ = runner_.cvQueue().liveCount();
    const auto validated = runner_.validate(runner_.cvQueue(), kValidatePoints,
                                            [&](const NnPassSums& sums) { reportPass(sums, cvSamples_, false); });
    if (validated) validation_ = *validated;
    return validated.has_value();
  }

  void restoreState() {
    if (!options_.state) return;
    const DnnTrainState& state = *options_.state;
    NetParameters& parameters = runner_.parameters();
    restoreIfFitting(state.momentumSteps, parameters.momentumSteps);
    if (!options_.batchNorm) return;
    restoreIfFitting(state.weights, parameters.weights);
    for (const auto array : BatchNormState::kArrays)
      restoreIfFitting(state.batchNorm.*array, parameters.batchNorm.*array);
  }

  void saveState(DnnTrainState& state) const {
    const NetParameters& parameters = runner_.parameters();
    // Without momentum the steps already in the state are left as they are.
    if (options_.momentum > 0) state.momentumSteps = parameters.momentumSteps;
    if (!options_.batchNorm) return;
    state.weights = parameters.weights;
    state.batchNorm = parameters.batchNorm;
  }

  NnTrainProgress makeRecord(uint64_t done, uint64_t total, double errorSum) const {
    return {.userData = options_.run.userData,
            .epoch = static_cast<uint32_t>(epoch_),
            .done = done,
            .total = total,
            .value = static_cast<float>(errorSum),
            .learningRate = rate_};
  }

  void reportPass(const NnPassSums& sums, size_t total, bool isTraining) const {
    if (options_.run.progress) {
      NnTrainProgress record = makeRecord(sums.samples, total, sums.error);
      record.cvCorrectPercent = static_cast<float>(sums.correctPercent());
      // The record is a local copy, and a rate that the callback writes into it here is dropped.
      // Only the epoch report reads it back.
      options_.run.progress(record, NnTrainPhase::Pass);
    } else if (options_.run.verbosity > 0) {
      printPassProgress(sums, total, isTraining);
    }
  }

  void reportEpoch() {
    // Without a cross-validation set the report gives 100 percent, and validation_ still has its
    // initial sums.
    const double correctPercent = options_.cvSet ? validation_.correctPercent() : 100;
    if (options_.run.progress) {
      NnTrainProgress record = makeRecord(trainSamples_, trainSamples_, training_.error);
      record.cvError = static_cast<float>(validation_.meanError());
      record.cvCorrectPercent = static_cast<float>(correctPercent);
      options_.run.progress(record, NnTrainPhase::Epoch);
      // The callback can steer training by changing the record's rate, which already includes any
      // reduction from this epoch. The new rate serves the next epoch and is held against the
      // minimum only after it.
      rate_ = record.learningRate;
    } else if (options_.run.verbosity > 0) {
      train_messages::epochResult(epoch_, training_.meanError(), training_.error, correctPercent,
                                  validation_.meanError(), rate_);
    }
  }

  DnnF& model_;
  PassRunner& runner_;
  const DnnTrainOptions& options_;
  float rate_;
  int epoch_ = 0;
  double best_ = kWorstError;
  bool kept_ = false;        // Whether an epoch's weights reached the model.
  size_t trainSamples_ = 0;  // In a pass, which is the same for every epoch.
  size_t cvSamples_ = 0;
  NnPassSums training_;  // Of the last epoch.
  NnPassSums validation_;
};

}  // namespace

DnnTrainResult dnnTrainM(DnnF& net, const DnnTrainData& trainSet, const DnnTrainOptions& options) {
  const std::optional<NetLayout> layout = NetLayout::of(net);
  if (const NnError error = checkArguments(layout, trainSet, options); error != NnError::None) return {error};
  if (const DnnTrainResult refused = checkFinite(trainSet, options); refused.error != NnError::None) return refused;
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): checkArguments fails a net whose layout does not read.
  const NetLayout& shape = *layout;
  DnnTrainOptions checked = options;
  // Written as a negated range test so that NaN, which fails both comparisons, is replaced too. A
  // value outside the range becomes 0 and is not clamped: 1.5 gives 0, not 1.
  if (!(checked.weightDecay >= 0 && checked.weightDecay <= 1)) checked.weightDecay = 0;

  PassRunner runner(net, shape, trainSet, checked);
  if (const NnError error = runner.prepare(); error != NnError::None) return {error};
  if (options.run.verbosity > 1) printTrainingHeader(shape, trainSet, checked);
  if (const NnError error = runner.startWorkers(); error != NnError::None) return {error};
  return Training(net, runner).run();
}

}  // namespace vrn
