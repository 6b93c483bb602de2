/*
 * Trains small nets on generated sets with dnnTrainM and checks what they learn, which weights and
 * epoch come back, what is refused and what is printed. The fixture holds net, data and options
 * and is itself the progress callback: reports land in its vectors, and its answers change the
 * learning rate or stop a pass. A test adjusts these members, then calls retrain() to start from a
 * fresh net or train() to use the net as it stands. Comparing weights between runs relies on
 * freshNet() giving the same weights at every call. The TrainerThreads tests add pools of several
 * workers.
 */
#include "nn/train/trainer.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <regex>
#include <set>

#include "dsp/features/feature_context.h"
#include "nn/train/net_layout.h"
#include "nn/train/rate_search.h"
#include "support/broken_platform.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/training_sets.h"

namespace vrn {
namespace {

using enum DnnActivation;
using test::weightsOf;
using testing::ElementsAre;
using testing::HasSubstr;

class Trainer : public testing::Test {
 protected:
  Trainer() {
    // The options refer back to the fixture: devices views the one pointer in device, so assigning
    // device changes the next run, and progress calls operator() on this object. A test that
    // replaces options as a whole must copy run to keep both.
    options.run.devices = {&device, 1};
    options.run.progress = *this;
  }

  static RecordPtr<DnnF> freshNet() { return test::makeTrainableNet({8, 16, 12, 4}, ClippedRelu, Sigmoid); }
  DnnTrainResult train() { return dnnTrainM(*net, data, options); }
  // Builds the inference net from the trained record alone, so whatever training learned,
  // normalisation included, must be in that record to count here.
  double accuracy() { return test::accuracyOf(*dnnInitF(*net), unseen); }

  // The weights after training a fresh net.
  std::vector<float> retrain() {
    net = freshNet();
    // Emptying epochs makes nextRates apply again from the first report. passes is left alone, so
    // a test that counts its entries clears it first.
    epochs.clear();
    EXPECT_EQ(train().error, NnError::None);
    return weightsOf(*net);
  }

 public:
  bool operator()(NnTrainProgress& progress, NnTrainPhase phase) {
    (phase == NnTrainPhase::Epoch ? epochs : passes).push_back(progress);
    // The report was stored above before its rate is replaced here, so epochs keeps the rate the
    // trainer had chosen. Report n sets nextRates[n - 1] for the epoch after it: with {8}, the
    // second epoch trains at 8, and later reports change nothing.
    if (phase == NnTrainPhase::Epoch && epochs.size() <= nextRates.size()) {
      progress.learningRate = nextRates[epochs.size() - 1];
    }
    return goOn;
  }

  // Declared first, so it is constructed before the other members and destroyed after them.
  const test::CountingHeap heap;
  const char* device = "CPUx1";
  DnnTrainData data = test::makeBlobs(601, 8, 4, 0.3F);
  DnnTrainData unseen = test::makeBlobs(200, 8, 4, 0.3F, 2);
  RecordPtr<DnnF> net = freshNet();
  DnnTrainOptions options{.learningRate = 0.01F, .endEpoch = 4, .batchSize = 8};
  std::vector<NnTrainProgress> epochs, passes;
  std::vector<float> nextRates;
  bool goOn = true;
};

using TrainerThreads = Trainer;

TEST_F(Trainer, LearnsXor) {
  data = {.count = 4, .dim = 2, .floatRows = {0, 0, 0, 1, 1, 0, 1, 1}, .labels = {0, 1, 1, 0}};
  net = test::makeTrainableNet({2, 6, 2}, Sigmoid, LogSoftmax);
  options = {.run = options.run, .learningRate = 0.2F, .targetError = 0.02F, .endEpoch = 2000, .momentum = 0.8F};
  const DnnTrainResult result = train();
  EXPECT_EQ(result.error, NnError::None);
  EXPECT_EQ(result.epoch, std::ssize(epochs));  // The one that met the target is not reported.
  // Stopping short of endEpoch shows that targetError ended the run.
  EXPECT_LT(result.epoch, 2000);
  EXPECT_EQ(test::accuracyOf(*dnnInitF(*net), data), 1);
}

TEST_F(Trainer, KeepsItsAccuracyWithEightBitWeights) {
  options.adaptive = true;
  options.cvSet = &unseen;
  for (const bool batchNorm : {false, true}) {
    options.batchNorm = batchNorm;
    retrain();
    EXPECT_GT(accuracy(), 0.95);
    // The trainer's own cross-validation and a separate inference net must agree on the same 200
    // samples, with and without batch normalisation.
    EXPECT_NEAR(epochs.back().cvCorrectPercent, 100 * accuracy(), 1e-3);
    // One of the 200 samples is worth 0.005, so 0.011 lets the eight-bit net differ by two samples
    // at most.
    EXPECT_NEAR(test::accuracyOf(*dnnConvert(*dnnInitF(*net), NNAM_S08), unseen), accuracy(), 0.011);
  }
}

TEST_F(Trainer, AClippedReluOutputLearnsTheClassesOfItsLabels) {
  net = test::makeTrainableNet({8, 16, 12, 4}, ClippedRelu, ClippedRelu);
  options.endEpoch = 8;
  EXPECT_EQ(train().error, NnError::None);
  EXPECT_GT(accuracy(), 0.95);
}

TEST_F(Trainer, RepeatsBitForBitOnOneThread) {
  const auto context = fcontextDefCreate(8, 0, 0);
  const SamplingSpec sampling{.classCount = 200};
  options = {.run = options.run,
             .learningRate = 0.01F,
             .endEpoch = 2,
             .classScale = true,
             .batchSize = 8,
             .dropout = 0.1F,
             .adaptive = true,
             .batchNorm = true,
             .featureContext = context.get(),
             .freqMask = 0.3F,
             .trainSampling = &sampling,
             .cvSet = &unseen};
  const auto first = retrain();
  // 200 samples of each of the 4 classes make 800, in place of the 601 that the set holds.
  EXPECT_EQ(epochs.back().total, 800U);
  EXPECT_EQ(retrain(), first);
  // A single worker has no others to average with, so the kind of averaging must not change a bit.
  options.averaging = WeightAveraging::Global;
  EXPECT_EQ(retrain(), first);
  // The counter-check: without the frequency mask the weights differ, so the equal runs above did
  // have masking at work.
  options.freqMask = 0;
  EXPECT_NE(retrain(), first);
}

TEST_F(Trainer, SkippedRowsAreNeitherReadNorCounted) {
  // Marks samples 0, 6, ... 594, which leaves 501 of 601. The NaN in the first feature of a
  // skipped row would be refused or spoil the weights if the row were read.
  for (size_t sample = 0; sample < 100; ++sample) {
    data.labels[sample * 6] = kSkipLabel;
    data.floatRows[sample * 6 * data.dim] = NAN;
  }
  options.cvSet = &data;
  retrain();
  EXPECT_EQ(epochs.back().total, 501U);
  // 501 of 601 is about 83.4%, the most that could be reached if skipped rows counted as wrong. A
  // higher figure shows that they are left out of the divisor too.
  EXPECT_GT(epochs.back().cvCorrectPercent, 100.0 * 501 / 601);
}

TEST_F(Trainer, WorseAndDivergedEpochsLowerTheRateAndStayOutOfTheModel) {
  options.momentum = 0.5F;
  options.rateFactor = 0.5F;
  options.endEpoch = 1;
  const auto afterOne = retrain();

  options.endEpoch = 2;
  options.keepBest = true;
  // The second epoch trains at 8 and comes out worse. keepBest then drops its weights, and
  // rateFactor halves the rate to the 4 that is reported.
  nextRates = {8};
  EXPECT_EQ(retrain(), afterOne);
  EXPECT_EQ(epochs.back().learningRate, 4);
  options.keepBest = false;
  EXPECT_NE(retrain(), afterOne);

  // An infinite rate makes the second epoch diverge. Its weights are dropped even though keepBest
  // is now off.
  nextRates = {INFINITY, 0.01F};
  EXPECT_EQ(retrain(), afterOne);
  // With two more epochs, the rate of 0.01 set after the diverged one lets training recover from
  // the weights of the first.
  options.endEpoch = 4;
  retrain();
  EXPECT_LT(epochs.back().value, epochs.front().value);

  nextRates = {0.001F};
  options.minimumRate = 0.005F;
  // epochs still holds four reports from the last retrain(), more than nextRates has entries, so
  // the callback leaves the rate alone and all four epochs run. Once epochs is cleared, the first
  // report sets 0.001, which is below minimumRate, and training ends after one epoch.
  EXPECT_EQ(train().epoch, 4);
  epochs.clear();
  EXPECT_EQ(train().epoch, 1);
}

TEST_F(Trainer, AnEpochLeftOutOfTheModelLeavesItsNormalisationOutToo) {
  options.batchNorm = true;
  options.keepBest = true;
  options.cvSet = &unseen;
  options.endEpoch = 3;
  nextRates = {1, 0};  // A second epoch that is worse, and a third that starts from the first and learns nothing.
  retrain();
  ASSERT_EQ(epochs.size(), 3U);
  EXPECT_GT(epochs[1].cvError, 2 * epochs[0].cvError);
  // With a rate of 0 the third epoch shows what it started from. Had the normalisation of the
  // rejected second epoch stayed, its error would not come back to that of the first.
  EXPECT_NEAR(epochs[2].cvError, epochs[0].cvError, 0.03);  // Its statistics are measured anew.
}

TEST_F(Trainer, AStateCarriesStepsAndNormalisationIntoTheNextCall) {
  DnnTrainState state;
  options.state = &state;
  options.batchNorm = true;
  options.momentum = 0.5F;
  const auto trained = retrain();
  EXPECT_THAT(state.weights, testing::ElementsAreArray(trained));
  EXPECT_EQ(state.momentumSteps.size(), trained.size());
  EXPECT_NE(state.batchNorm.mean[9], 0);

  options.endEpoch = 1;
  // Read before retrain() empties epochs. That call passes a fresh net, so a first error below
  // half of this one can only come from what the state carried over.
  const float firstError = epochs.front().value;
  retrain();
  EXPECT_LT(epochs.front().value, firstError / 2);
}

TEST_F(Trainer, ACallbackThatSaysStopEndsThePassButNotTheTraining) {
  options.run.verbosity = 1;
  options.cvSet = &unseen;
  options.endEpoch = 1;
  const auto uninterrupted = retrain();
  passes.clear();
  goOn = false;
  EXPECT_EQ(retrain(), uninterrupted);
  // 601 samples in batches of 8 make 75 full batches and one of a single sample, hence 76 reports.
  // The callback's false does not shorten training, but it ends cross-validation at its first
  // report.
  ASSERT_EQ(passes.size(), 76U + 1);  // Every mini-batch of training, and the first of cross-validation.
  EXPECT_EQ(passes[75].done, 601U);
  EXPECT_EQ(passes[76].total, 200U);
}

TEST_F(Trainer, AMaskOfTheSeenClassesLeavesTheOtherOutputsAlone) {
  // Relabels class 3 as class 1, so that output unit 3 has no sample of its own.
  for (int16_t& label : data.labels) label = label == 3 ? 1 : label;
  const SamplingSpec sampling{.classCount = 300};  // The order is longer than the set.
  options.trainSampling = &sampling;
  options.outputMask = OutputMask::SeenClasses;
  options.batchSize = 1;
  options.endEpoch = 1;
  const auto before = weightsOf(*net);
  const auto after = retrain();
  const NetLayout layout = *NetLayout::of(*net);
  const NetLayer& output = layout.output();
  for (size_t unit = 0; unit < 4; ++unit) {
    // The weights of an output unit lie side by side: unit 3 covers fanIn values from firstWeight
    // + 3 * fanIn. Just that stretch must be unchanged, and the three seen units must each have
    // moved.
    const auto first = static_cast<std::ptrdiff_t>(output.firstWeight + unit * output.fanIn);
    const auto end = first + static_cast<std::ptrdiff_t>(output.fanIn);
    EXPECT_EQ(std::equal(before.begin() + first, before.begin() + end, after.begin() + first), unit == 3) << unit;
  }
}

TEST_F(Trainer, RefusesWhatItCannotTrain) {
  const DnnTrainData empty{.dim = 8}, unlabelled{.count = 1, .dim = 8, .floatRows = Vector<float>(8)};
  const DnnTrainData narrow = test::makeBlobs(4, 7, 4, 1);
  // Layer 3 is the output. The lambda reaches net through the fixture, so it changes the net that
  // the running case has just been given.
  const auto withOutput = [&](DnnActivation activation) { net->layerTypes[3] = toInt(activation); };
  struct Case {
    std::function<void()> spoil;
    NnError error;
    const char* message = "";
    size_t badValue = 0;
  };
  const Case cases[] = {
      {[&] { options.run.devices = {}; }, NnError::BadArgument},
      {[&] { options.batchSize = 0; }, NnError::BadArgument},
      {[&] { data = empty; }, NnError::BadArgument},
      {[&] { data.floatRows.pop_back(); }, NnError::BadArgument},
      {[&] { std::ranges::fill(data.labels, kSkipLabel); }, NnError::BadArgument},
      {[&] { options.cvSet = &unlabelled; }, NnError::BadArgument, "No class values"},
      {[&] { withOutput(Relu); }, NnError::BadArgument, "No target values"},
      {[&] { data.floatRows[8 * 300 + 3] = NAN; }, NnError::NonFiniteFeature,
       "Feature value 2403 (sample 300) of the training set is not a finite number", 2403},
      {[&] { unseen.floatRows[5] = -INFINITY, options.cvSet = &unseen; }, NnError::NonFiniteFeature,
       "Feature value 5 (sample 0) of the cross validation set", 5},
      {[&] { options.learningRate = INFINITY; }, NnError::TrainingFailed, "Every epoch diverged"},
      {[&] {
         // The four targets per sample match the four outputs, so the sizes are in order and the
         // refusal is about the missing class values.
         withOutput(LogSoftmax);
         data.labels.clear();
         data.targetSize = 4;
         data.floatTargets.resize(4 * data.count);
       },
       NnError::BadArgument, "No class values"},
      {[&] { options.minimumRate = 1; }, NnError::MinimumRateTooHigh},
      {[&] { options.averagingInterval = 0; }, NnError::NoAveragingInterval},
      {[&] { options.cvSet = &narrow; }, NnError::SizeMismatch, "We have an error on device 0\n"},
      {[&] { net->layerTypes[1] = DnnLayerType{net->layerTypes[1]}.with(LogSoftmax).bits; }, NnError::Unsupported},
      {[&] { withOutput(LogSoftmax), options.errorFunction = ErrorFunction::Kl; }, NnError::Unsupported},
      {[&] { options.firstEpoch = options.endEpoch; }, NnError::None},
  };
  options.run.verbosity = 1;
  const auto sound = std::tuple(data, unseen, options);
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    // Cases change these members in place, so each one starts from the sound copies. cvSet stays
    // valid, since it points at the member and not at its content.
    std::tie(data, unseen, options) = sound;
    net = freshNet();
    c.spoil();
    test::ConsoleCapture captured;
    // Not retrain(), which would replace the net that the case has just spoiled.
    const DnnTrainResult result = train();
    EXPECT_THAT(captured.err, HasSubstr(c.message));
    EXPECT_EQ(result.error, c.error);
    // A run with no epochs left is no error and returns endEpoch, 4 here, with the weights
    // untouched. Failures return -1 and must leave the weights untouched as well.
    EXPECT_EQ(result.epoch, c.error == NnError::None ? 4 : -1);
    EXPECT_EQ(result.badValue, c.badValue);
    EXPECT_EQ(weightsOf(*net), weightsOf(*freshNet()));
  }
}

TEST_F(TrainerThreads, PoolsLearnWithEitherAveragingAndUnevenShares) {
  options.adaptive = true;
  options.endEpoch = 12;
  goOn = false;
  for (int threads = 2; threads <= 8; ++threads) {
    const std::string name = "CPUx" + std::to_string(threads);
    // device points into name, so training has to happen within this iteration.
    device = name.c_str();
    for (const auto averaging : {WeightAveraging::Moving, WeightAveraging::Global}) {
      SCOPED_TRACE(testing::Message() << name << ", averaging " << toInt(averaging));
      options.averaging = averaging;
      // The pool size also varies the settings: intervals run from 0 to 6, batch normalisation is
      // on for 3 and 6 workers, dropout for 4, and cross-validation for even sizes. 601 is prime,
      // so no pool here can share the samples evenly.
      options.averagingInterval = threads - 2;
      options.batchNorm = threads % 3 == 0;
      options.batchSize = 16;
      options.dropout = threads == 4 ? 0.05F : 0;
      options.cvSet = threads % 2 == 0 ? &unseen : nullptr;
      retrain();
      EXPECT_GT(accuracy(), 0.85);
    }
  }
}

TEST_F(TrainerThreads, WorkersWithoutSamplesDoNotUndoTheOthers) {
  device = "CPUx6";
  options.endEpoch = 1;
  // All 601 samples fit into one mini-batch, so there is not enough work for six workers.
  // Averaging in the idle ones must not bring back the starting weights.
  options.batchSize = 1000;
  EXPECT_NE(retrain(), weightsOf(*freshNet()));

  options.batchSize = 8;
  options.oneBatch = true;
  options.averaging = WeightAveraging::Global;
  options.cvSet = &unseen;
  EXPECT_NE(retrain(), weightsOf(*freshNet()));
}

TEST_F(TrainerThreads, FailedSetUpsEndThePool) {
  device = "CPUx3";
  options.averagingInterval = 0;
  options.rateSearch = RateSearch::BestMaximum;
  test::ConsoleCapture captured;
  EXPECT_EQ(train().error, NnError::Unsupported);
  // The rows now look half as wide as the net's 8 inputs. floatRows is longer than that needs,
  // which is accepted, so the mismatch only shows when a device is set up.
  data.dim = 4;
  EXPECT_EQ(train().error, NnError::SizeMismatch);
  EXPECT_EQ(captured.err, "no learning of learning....\nWe have an error on device 0\n");
}

// One broadcast, the given one, fails; so a waiter whose wake-up was lost can only be woken by the others.
std::atomic<int> broadcastsBeforeFailure;
// Global because the replacement broadcast becomes a plain function pointer, so its lambda cannot
// capture anything.
int (*workingBroadcast)(void*) = nullptr;

TEST_F(TrainerThreads, AFailureAnywhereInThePoolEndsTrainingWithoutHanging) {
  options.cvSet = &unseen;
  options.averaging = WeightAveraging::Global;
  options.averagingInterval = 4;
  options.endEpoch = 2;
  std::set<std::string> places;
  for (const char* name : {"CPUx2", "CPUx5", "CPUx8"}) {
    // Moves the failure three broadcasts later each round, until a run finishes without reaching
    // it.
    for (int successes = 0;; successes += 3) {
      SCOPED_TRACE(testing::Message() << name << ", failing after " << successes);
      device = name;
      broadcastsBeforeFailure = successes;
      const test::BrokenPlatform platform([](CncrOps& ops) {
        workingBroadcast = ops.condBroadcast;
        ops.condBroadcast = [](void* cond) {
          // Starting from 3, three calls leave 2, 1 and 0 and go through, and the fourth reaches
          // -1 and fails. Later calls go below -1 and work again, so exactly one fails.
          return --broadcastsBeforeFailure == -1 ? kCncrFailed : workingBroadcast(cond);
        };
      });
      net = freshNet();
      test::ConsoleCapture captured;
      const DnnTrainResult result = train();
      const std::string text = captured.err;
      // The counter never reached -1, so this run needed no more broadcasts than were allowed, and
      // larger counts would not fail either.
      if (broadcastsBeforeFailure >= 0) break;
      if (result.error == NnError::None) {
        EXPECT_EQ(result.epoch, options.endEpoch);  // It failed as the pool was ending.
        continue;
      }
      EXPECT_THAT(result.error, testing::AnyOf(NnError::TrainingFailed, NnError::NoThreads));
      EXPECT_EQ(result.epoch, -1);
      std::smatch place;
      ASSERT_TRUE(
          std::regex_search(text, place, std::regex("Fatal signaling error|Protocol error in thread \\d+ at \\d+")));
      // Cuts out the worker's number, which varies from run to run: "Protocol error in thread 3 at
      // 101" becomes "Protocol error in at 101", the form expected below.
      places.insert(std::regex_replace(place.str(), std::regex("thread \\d+ "), ""));
    }
  }
  // The start, idle, accepting, averaging and done exchanges of the workers, and the driver's.
  EXPECT_THAT(places, testing::IsSupersetOf({"Fatal signaling error", "Protocol error in at 101",
                                             "Protocol error in at 102", "Protocol error in at 103",
                                             "Protocol error in at 104", "Protocol error in at 105"}));
}

TEST_F(TrainerThreads, PrintsItsSettingsProgressAndStatistics) {
  device = "CPUx2";
  data = test::makeBlobs(10500, 8, 4, 0.3F);
  const int32_t flags[] = {0, 1, 1};
  // Takes over the devices but not the callback, so the printed text is the one record of
  // progress.
  options = {.run = {.devices = options.run.devices, .verbosity = 2},
             .learningRate = 0.001F,
             .learnFlags = flags,
             .batchSize = 100,
             .weightDecay = 2,
             .dropout = 0.125F,
             .maxGradient = 50,
             .cvSet = &unseen};
  test::ConsoleCapture captured;
  retrain();
  // The flags freeze the first layer, which leaves 17 * 12 + 13 * 4 = 256 weights to learn, and
  // 10500 / 256 gives the 41.02 samples per weight. The closing 10700 is 10500 training samples
  // plus 200 for cross-validation.
  const std::string text = captured.err;
  EXPECT_THAT(text,
              testing::StartsWith("\rParallel Training: Dropout=0.125 Batch-Normalization=no Momentum=0 Max-∇=50\n"
                                  "                   Mini-Batch=100 Moving-Weight-Average=16 Keep-Best-Epochs=no\n"
                                  "                   Class-Scale=no Error-Function=cross-entropy Class-Thresh=0\n"
                                  "nn[0]    9 linear      bias         learning -> 1  no\n"
                                  "nn[1]   17 relu-clippedbias         learning -> 2 yes\n"
                                  "nn[2]   13 relu-clippedbias         learning -> 3 yes\n"
                                  "nn[3]    4 sigmoid                 \n"
                                  "Training data - features: 10500 samples of size: 8\n"
                                  "              - samples/weight: 41.02\n"
                                  "Cross validation data - features: 200 samples of size: 8\n"
                                  "No context object\nTraining class targets\nUsing 2 CPU threads\n"));
  EXPECT_THAT(text, testing::ContainsRegex("threads\n\r[0-9.]+% [0-9.]+\r  0 [0-9. %]+ 0.001\n"
                                           "\rCPU threads: 100.00% 10700\n$"));
}

TEST_F(TrainerThreads, TheRateSearchPassesOverRatesThatDiverge) {
  data = test::makeBlobs(64, 8, 4, 0.3F);
  options.errorFunction = ErrorFunction::SquaredError;
  options.momentum = 0.1F;
  options.run.verbosity = 2;
  data.targetSize = 4;
  // Target k of a sample is feature 2k of its own row, as i = 4s + k reads floatRows[8s + 2k]. A
  // linear net can learn this copy.
  for (size_t i = 0; i < data.count * 4; ++i) data.floatTargets.push_back(data.floatRows[i * 2]);
  for (const char* name : {"CPUx1", "CPUx3"}) {
    for (const auto& [search, rate] : {std::pair{RateSearch::BestMaximum, 1e6F}, {RateSearch::BestInRange, 0.02F}}) {
      SCOPED_TRACE(testing::Message() << name << ", search " << toInt(search));
      device = name;
      net = test::makeTrainableNet({8, 6, 4}, Linear, Linear);
      const auto before = weightsOf(*net);
      options.rateSearch = search;
      options.learningRate = rate;
      // Leaves no epoch to train, so just the search runs, and its trials must not show in the
      // weights.
      options.endEpoch = 0;
      test::ConsoleCapture captured;
      EXPECT_EQ(train().error, NnError::None);
      const std::string text = captured.err;
      EXPECT_EQ(weightsOf(*net), before);
      EXPECT_THAT(text, HasSubstr(search == RateSearch::BestMaximum ? "<-- done" : "L-LR  8"));
      // 25 is the length of the text searched for. The rate announced there must be the last
      // "lrate=" printed before the final "best thus far".
      const double found = std::stod(text.substr(text.find("Using a learning rate of ") + 25));
      EXPECT_NEAR(found, std::stod(text.substr(text.rfind("lrate=", text.rfind("best thus far")) + 6)), 1e-6);
      if (device[4] == '1') {  // A pool's trials depend on which worker gets the samples.
        EXPECT_THAT(found, testing::AllOf(testing::Gt(0.002), testing::Lt(0.05)));
      }
    }
  }
  // A small set is searched whole, larger ones in part: 70 samples stay 70, while 50 million come
  // down to 2 million.
  EXPECT_THAT((std::vector{rateSearchSliceSize(70), rateSearchSliceSize(2000000), rateSearchSliceSize(50000000)}),
              ElementsAre(70, 1000000, 2000000));
}

}  // namespace
}  // namespace vrn
