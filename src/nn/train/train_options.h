// The settings of a training run.
#pragma once

#include "core/records/feature_context.h"
#include "nn/train/sample_plan.h"

namespace vrn {

enum class ErrorFunction : uint32_t { SquaredError = 0, CrossEntropy = 1, Kl = 2 /* Trains as SquaredError. */ };

// Which outputs are computed when a mini-batch is a single frame.
enum class OutputMask {
  All,
  SeenClasses,  // Those whose label occurs in the training set.
  LabelPair,    // The frame's own, and its twin in the other half of a doubled output layer.
};

enum class WeightAveraging {
  Moving,  // The workers run apart, and each blends its weights into the shared ones when its pass ends.
  Global,  // They all stop for an exact average at every interval.
};

enum class RateSearch {
  None = 0,
  BestMaximum = 1,  // Halves the rate for as long as that helps.
  BestInRange = 2,  // Tries sixteen times the rate down to a sixteenth.
};

// All that is pointed at stays the caller's.
struct DnnTrainOptions {
  NnRunOptions run;

  // Gradients are summed over a mini-batch, not averaged, so a larger one takes larger steps at the same rate.
  float learningRate = 0;
  float rateFactor = 1;   // Applied after an epoch that is worse than the best.
  float minimumRate = 0;  // Training stops below this rate,
  float targetError = 0;  // and below this error.
  RateSearch rateSearch = RateSearch::None;
  int firstEpoch = 0;
  int endEpoch = 1;
  bool keepBest = false;  // Stores only the weights of epochs that are no worse than the best.

  ErrorFunction errorFunction = ErrorFunction::CrossEntropy;
  bool classScale = false;  // See nnClassWeights.
  OutputMask outputMask = OutputMask::All;
  std::span<const int32_t> learnFlags;  // One for each layer of weights, 0 for a frozen one. Empty: all learn.

  uint32_t batchSize = 1;
  bool oneBatch = false;   // Ends every pass after its first mini-batch.
  double weightDecay = 0;  // For each mini-batch. Counts as 0 outside 0..1.
  float dropout = 0;       // The chance of every unit below the output to be dropped. Kept ones are not rescaled.
  float momentum = 0;
  bool adaptive = false;   // Adaptive moments in place of momentum.
  bool batchNorm = false;  // Needs a bias unit below every hidden layer, into whose weights it is folded.
  float maxGradient = 0;   // Only printed.

  WeightAveraging averaging = WeightAveraging::Moving;
  uint32_t averagingInterval = 16;  // In mini-batches; for Global, those of all workers together.

  // With a context, a sample's input is the window around its row. The masks need one, and give the largest fraction of
  // the window's frames and of the spectrum (the rows being cepstra) that is zeroed at random.
  const fcontextObC* featureContext = nullptr;
  float timeMask = 0;
  float freqMask = 0;

  const SamplingSpec* trainSampling = nullptr;
  const DnnTrainData* cvSet = nullptr;  // Judges the epochs, which without it their training error does.
  const SamplingSpec* cvSampling = nullptr;
  float classThreshold = 0;  // The least output that cross-validation takes as a decision for a class.

  DnnTrainState* state = nullptr;
};

}  // namespace vrn
