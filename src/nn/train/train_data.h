// What passes between the trainer and its callers: a data set, the optimiser state that can be carried from one call to
// the next, progress reports and result codes.
#pragma once

#include <array>

#include "core/base/function_ref.h"
#include "core/base/memory.h"

namespace vrn {

// The label of a row that every pass skips and that no context window crosses. Put one between utterances.
inline constexpr int16_t kSkipLabel = -2;

inline constexpr float kFeatureUnit = 4096;  // 1.0 in a 16-bit feature.
inline constexpr float kTargetUnit = 1024;   // 1.0 in a 16-bit target.

// Principal components in d dimensions.
struct PcaResult {
  Vector<float> mean;
  Vector<float> eigenvalues;   // Largest first.
  Vector<float> eigenvectors;  // d rows of d; row k belongs to eigenvalue k.
};

// A set of samples, stored row after row. An empty array is absent; of a float and a 16-bit form, the float one is
// used.
struct DnnTrainData {
  size_t count = 0;
  size_t dim = 0;         // Elements in a feature row.
  size_t targetSize = 0;  // Elements in a target row.
  Vector<float> floatRows;
  Vector<int16_t> int16Rows;  // Q12.
  Vector<int16_t> labels;     // An output's index, kSkipLabel, or anything else for "none of the classes".
  Vector<float> floatTargets;
  Vector<int16_t> int16Targets;  // Q10.
  PcaResult pca;                 // Written by dnnPcaM.

  bool hasFloatRows() const { return !floatRows.empty(); }
  bool hasLabels() const { return !labels.empty(); }
  bool hasTargets() const { return !floatTargets.empty() || !int16Targets.empty(); }
  bool isSkipped(size_t sample) const { return hasLabels() && labels[sample] == kSkipLabel; }

  // The samples that are not skipped.
  size_t liveCount() const;

  // Whether the arrays hold `count` rows, and a sample's index fits 32 bits.
  bool isWellFormed() const;
};

// Gives back all that the set holds, as its destructor does.
inline void dnnTrainDataFree(DnnTrainData& data) { data = {}; }

// Batch normalisation: one entry for every unit of every layer below the output.
struct BatchNormState {
  BatchNormState() = default;
  explicit BatchNormState(size_t units) : gamma(units, 1), beta(units, 0), mean(units, 0), variance(units, 1) {}

  Vector<float> gamma;
  Vector<float> beta;
  Vector<float> mean;
  Vector<float> variance;

  static constexpr std::array kArrays{&BatchNormState::gamma, &BatchNormState::beta, &BatchNormState::mean,
                                      &BatchNormState::variance};
};

// Restored before every epoch and saved after it. Start with an empty one: arrays that do not fit the net are not read.
struct DnnTrainState {
  Vector<float> weights;        // With batch normalisation only, which is folded into them.
  Vector<float> momentumSteps;  // The last step of every weight.
  BatchNormState batchNorm;
};

enum class NnTrainPhase { Pass = 1, Epoch = 2, Evaluation = 3 };

struct NnTrainProgress {
  uint64_t userData = 0;
  uint32_t epoch = 0;
  uint64_t done = 0;
  uint64_t total = 0;
  float value = 0;         // The error, summed over the samples done.
  float cvError = 0;       // Per sample.
  float learningRate = 0;  // A rate written here at the end of an epoch is used for the next.
  float cvCorrectPercent = 0;
};

// Runs on the caller's thread. Only training on "CPUx1" reads the answer, where false ends the current pass.
using NnProgressCallback = FunctionRef<bool(NnTrainProgress&, NnTrainPhase)>;

// What training, evaluation and PCA are all told.
struct NnRunOptions {
  std::span<const char* const> devices;  // Each "CPUx" and a number of threads. Null names are skipped.
  int verbosity = 0;                     // Above 0 progress lines, above 1 headers and statistics.
  NnProgressCallback progress;
  uint64_t userData = 0;  // Copied into the progress records.
};

enum class NnError : int {
  Failed = -1,  // The pool broke down, or a decomposition did not converge.
  None = 0,
  NoOutputForm = 1,
  BadThreadCount = 2,
  BadArgument = 3,
  NoThreads = 4,
  BadDeviceName = 5,
  NoDevice = 6,
  Unsupported = 7,  // An activation or error function that cannot be trained, or a rate search without an interval.
  SizeMismatch = 8,
  MinimumRateTooHigh = 11,
  NoAveragingInterval = 12,
  TrainingFailed = 14,  // Or no epoch gave weights that could be kept.
  NonFiniteFeature = 15,
};

}  // namespace vrn
