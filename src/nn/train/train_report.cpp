/*
 * Builds the text that describes a training run and hands it to train_messages. The header is
 * gathered in one String, settings first, then a row for each layer, then the data sets, and is
 * reported in a single call. The layer rows also yield the count of learning weights that the
 * training set's lines need, so they have to come first. Progress and trace lines go out directly,
 * and nothing is kept between calls.
 */
#include "nn/train/train_report.h"

#include "core/base/format.h"
#include "nn/train/messages.h"

namespace vrn {
namespace {

// The comparison is strict: a verbosity of 10 prints no trace, 11 does.
constexpr int kTraceAbove = 10;

const char* yesOrNo(bool value) { return value ? "yes" : "no"; }

const char* errorFunctionName(ErrorFunction function) {
  if (function == ErrorFunction::CrossEntropy) return "cross-entropy";
  return function == ErrorFunction::Kl ? "kl" : "mse";
}

void appendSettings(String& text, const DnnTrainOptions& options) {
  // The carriage return lets the header start over a progress line that may still stand on the
  // terminal.
  text += "\rParallel Training:";
  if (options.dropout != 0) appendFormat(text, " Dropout=%.4g", options.dropout);
  if (options.weightDecay != 0) appendFormat(text, " Weight-Decay=%.4g", options.weightDecay);
  if (options.timeMask > 0) appendFormat(text, " SpecAug TimeMask %.4g", options.timeMask);
  if (options.freqMask > 0) appendFormat(text, " SpecAug FreqMask %.4g", options.freqMask);
  // The string made by format lives until the whole call ends, so the pointer from c_str() stays
  // valid while it is read.
  appendFormat(text, " Batch-Normalization=%s Momentum=%s Max-∇=%g\n", yesOrNo(options.batchNorm),
               options.adaptive ? "adaptive" : format("%.4g", options.momentum).c_str(), options.maxGradient);
  appendFormat(text, "%18s Mini-Batch=%u %s-Weight-Average=%u Keep-Best-Epochs=%s\n", "", options.batchSize,
               options.averaging == WeightAveraging::Global ? "Global" : "Moving", options.averagingInterval,
               yesOrNo(options.keepBest));
  appendFormat(text, "%18s Class-Scale=%s Error-Function=%s Class-Thresh=%g\n", "", yesOrNo(options.classScale),
               errorFunctionName(options.errorFunction), options.classThreshold);
}

// Returns the number of weights that learn.
size_t appendLayers(String& text, const NetLayout& layout, std::span<const int32_t> learnFlags) {
  size_t learning = 0;
  for (size_t l = 0; l < layout.layers.size(); ++l) {
    const NetLayer& layer = layout.layers[l];
    appendFormat(text, "nn[%zu] %4zu %s%4s%8s", l, layer.size, activationColumn(layer.activation),
                 layer.hasBias() ? "bias" : "", layer.residual ? ",residual" : "");
    // Weights belong to the layer they lead into, so row l shows the flag and counts the weights
    // of layer l + 1. The output row has none to show.
    if (l + 1 < layout.layers.size()) {
      const bool learns = weightsLearn(learnFlags, l + 1);
      appendFormat(text, " learning -> %zu %3s", l + 1, yesOrNo(learns));
      if (learns) learning += layout.layers[l + 1].weightCount();
    }
    text += '\n';
  }
  return learning;
}

void appendSet(String& text, const char* title, const DnnTrainData& data, size_t learningWeights, bool linear) {
  const size_t samples = data.liveCount();
  appendFormat(text, "%s data - features: %zu samples of size: %zu\n", title, samples, data.dim);
  // A count of 0 skips the ratio, which avoids a division by zero when every layer is frozen and
  // leaves it out for the cross-validation set. With 1,000,000 samples and 250,000 learning
  // weights it prints 4.00.
  if (learningWeights > 0) {
    appendFormat(text, "              - samples/weight: %.2f\n",
                 static_cast<double>(samples) / static_cast<double>(learningWeights));
  }
  if (linear) appendFormat(text, " Linear target size: %zu\n", data.targetSize);
}

}  // namespace

const char* activationColumn(DnnActivation activation) {
  switch (activation) {
    case DnnActivation::Sigmoid:
      return "sigmoid     ";
    case DnnActivation::Relu:
      return "relu        ";
    case DnnActivation::Linear:
      return "linear      ";
    case DnnActivation::LogSoftmax:
      return "softmax     ";
    case DnnActivation::ClippedRelu:
      return "relu-clipped";
    default:
      return "unknown     ";
  }
}

void printTrainingHeader(const NetLayout& layout, const DnnTrainData& trainSet, const DnnTrainOptions& options) {
  // The training set alone decides between linear and class targets, for the cross-validation
  // lines too.
  const bool linear = trainSet.hasTargets();
  String text;
  appendSettings(text, options);
  const size_t learningWeights = appendLayers(text, layout, options.learnFlags);
  appendSet(text, "Training", trainSet, learningWeights, linear);
  if (options.cvSet) appendSet(text, "Cross validation", *options.cvSet, 0, linear);
  appendFormat(text, "%s context object\nTraining %s targets\n", options.featureContext ? "Has" : "No",
               linear ? "linear" : "class");
  train_messages::report(text);
}

void printPassProgress(const NnPassSums& sums, size_t total, bool isTraining) {
  // Converted before dividing, as whole numbers would give 0 until the end; 250 of 1000 samples
  // give 25.
  const double percent = 100 * static_cast<double>(sums.samples) / static_cast<double>(total);
  if (isTraining) {
    train_messages::trainingProgress(percent, sums.meanError());
  } else {
    train_messages::validationProgress(percent, sums.correctPercent(), sums.meanError());
  }
}

void printCheck(int verbosity, int number, const char* prefix) {
  if (verbosity > kTraceAbove) train_messages::check(prefix, number);
}

}  // namespace vrn
