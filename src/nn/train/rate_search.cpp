/*
 * Looks for a learning rate by short trial runs on a slice of the training set. A trial repeats a
 * training and a validation pass from the model's weights, and is judged by the mean validation
 * error over its repetitions. Either a fixed range of factors is tried in full and the best taken,
 * or the rate is halved until the error stops falling noticeably. The trials share the runner's
 * parameters, so they must run one after another, and each repetition resets what the last one
 * left behind.
 */
#include "nn/train/rate_search.h"
#include "nn/train/messages.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vrn {
namespace {

constexpr size_t kLeastSlice = 1000000;
constexpr size_t kSlicesPerEpoch = 25;
constexpr int kRepetitions = 10;
// From high to low. As a later trial must be strictly better, the higher of two equally good rates
// wins.
constexpr float kRangeFactors[] = {16, 8, 4, 2, 1, 0.5F, 0.25F, 0.125F, 0.0625F};
constexpr double kLeastGain = 0.001;  // In error per sample, for halving to go on.
constexpr int kMostDivergedTrials = 32;
constexpr uint64_t kQuietSamples = 10000;  // A pass shows no progress before this many.

constexpr PassPoints kTrainPoints{.command = 11, .proceed = 12, .end = 15, .beforeAverage = 13, .afterAverage = 14};
constexpr PassPoints kValidatePoints{.command = 16, .proceed = 17, .end = 18};

constexpr const char* kBestNote = "best thus far";

struct Trial {
  int index = 0;
  float rate = 0;
  int repetitions = 0;  // Finished.
  NnPassSums training;
  NnPassSums validation;

  double error() const { return validation.meanError(); }
  // Ask only after a run: without validated samples the mean error is 0, which would look perfect.
  bool diverged() const { return !std::isfinite(error()); }
};

class RateSearcher {
 public:
  explicit RateSearcher(PassRunner& runner)
      : runner_(runner),
        options_(runner.options()),
        slice_(runner.trainOrder().first(rateSearchSliceSize(runner.trainOrder().size()))),
        training_(*runner.trainQueue().data, slice_),
        validation_(options_.cvSet ? runner.cvQueue() : training_),
        trialSamples_(kRepetitions * (training_.liveCount() + validation_.liveCount())) {}

  std::optional<float> bestInRange() {
    std::optional<Trial> best;
    for (int index = 0; const float factor : kRangeFactors) {
      Trial trial{.index = index++, .rate = options_.learningRate * factor};
      if (!run(trial)) return std::nullopt;
      const bool better = !trial.diverged() && (!best || trial.error() < best->error());
      printOutcome(trial, better ? kBestNote : nullptr);
      if (better) best = trial;
    }
    return best ? std::optional(best->rate) : std::nullopt;
  }

  std::optional<float> bestMaximum() {
    std::optional<Trial> best;
    // The limit on trials holds until one stays finite. From then on each halving must pay for
    // itself, which ends the loop.
    for (int index = 0; best || index < kMostDivergedTrials; ++index) {
      Trial trial{.index = index, .rate = std::ldexp(options_.learningRate, -index)};
      if (!run(trial)) break;
      // From a rate of 0.008, errors of 0.52, 0.45 and 0.4495 end the search at the third trial,
      // whose gain of 0.0005 is too small, and the answer is 0.004. A diverged trial after a
      // finite one ends it likewise.
      const bool better = !trial.diverged() && (!best || best->error() - kLeastGain > trial.error());
      if (!better && best) {
        printOutcome(trial, "done");
        return best->rate;
      }
      printOutcome(trial, better ? kBestNote : nullptr);
      if (better) best = trial;
    }
    return std::nullopt;
  }

 private:
  bool run(Trial& trial) {
    for (; trial.repetitions < kRepetitions; ++trial.repetitions) {
      if (!repeat(trial)) return false;
    }
    return true;
  }

  bool repeat(Trial& trial) {
    runner_.loadModelWeights();
    // Shuffles the whole order, of which the slice is the front part, so repetitions can train on
    // different samples.
    if (runner_.isAlone()) runner_.shuffleTraining();
    const auto trained = runner_.train(training_, trial.rate, kTrainPoints,
                                       [&](const NnPassSums& sums) { printProgress(trial, sums, true); });
    if (!trained) return false;
    trial.training += *trained;

    if (runner_.isAlone() && options_.cvSet) runner_.shuffleValidation();
    // Here the slice is shuffled within itself, so that validation covers the very samples just
    // trained on.
    if (runner_.isAlone() && !options_.cvSet) shuffleSamples(slice_, runner_.random());
    const auto validated = runner_.validate(validation_, kValidatePoints,
                                            [&](const NnPassSums& sums) { printProgress(trial, sums, false); });
    if (!validated) return false;
    trial.validation += *validated;

    NetParameters& parameters = runner_.parameters();
    if (!runner_.parametersAreFinite() || !std::isfinite(validated->error)) {
      // NaN survives all later additions, so one bad repetition marks the whole trial as diverged,
      // even if the others are finite. The momentum is cleared to keep the broken steps out of the
      // next repetition.
      trial.validation.error = std::numeric_limits<double>::quiet_NaN();
      std::ranges::fill(parameters.momentumSteps, 0.0F);
    }
    parameters.batchNorm = BatchNormState(parameters.batchNorm.mean.size());
    return true;
  }

  // No pass limits its gradients, so the share of them that hit the limit is always 0.
  void printStart(const Trial& trial, const NnPassSums& training) const {
    train_messages::rateTrialStart(trial.index, training.meanError(), trial.error(), trial.rate);
  }

  void printProgress(const Trial& trial, const NnPassSums& current, bool isTraining) const {
    if (options_.run.verbosity <= 1 || current.samples < kQuietSamples) return;
    NnPassSums training = trial.training;
    if (isTraining) training += current;
    // With 1000000 training and 200000 validation samples, a trial has 12000000. After two
    // repetitions and 600000 samples of the third, 3000000 are done, or 25 percent.
    const auto done = static_cast<double>(trial.training.samples + trial.validation.samples + current.samples);
    printStart(trial, training);
    train_messages::rateTrialProgress(100 * done / static_cast<double>(trialSamples_), trial.repetitions);
  }

  void printOutcome(const Trial& trial, const char* note) const {
    if (options_.run.verbosity <= 1) return;
    printStart(trial, trial.training);
    train_messages::rateTrialOutcome(note);
  }

  PassRunner& runner_;
  const DnnTrainOptions& options_;
  // The order of these members matters, as each is initialised from those above it.
  std::span<uint32_t> slice_;
  SampleQueue training_;
  SampleQueue validation_;  // The same slice, for want of a cross-validation set.
  size_t trialSamples_;
};

}  // namespace

size_t rateSearchSliceSize(size_t epochSamples) {
  // A set of 500000 is used whole, one of 10000000 gives 1000000, and one of 50000000 gives
  // 2000000.
  return std::min(epochSamples, std::max(kLeastSlice, epochSamples / kSlicesPerEpoch));
}

std::optional<float> dnnLearningRateSearch(PassRunner& runner) {
  const DnnTrainOptions& options = runner.options();
  RateSearcher searcher(runner);
  // None means that a pass failed or that no rate tried gave a finite error.
  const auto rate = options.rateSearch == RateSearch::BestInRange ? searcher.bestInRange() : searcher.bestMaximum();
  if (rate && options.run.verbosity > 0) train_messages::usingRate(*rate);
  return rate;
}

}  // namespace vrn
