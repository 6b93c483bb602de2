// Retrains only the output layer of a deep net, as independent sigmoid classifiers, by stochastic gradient descent on
// the cross-entropy. A light alternative to the threaded trainer.
#pragma once

#include "core/base/function_ref.h"
#include "nn/engine/dnn.h"

namespace vrn {

struct OutputLayerSamples {
  std::span<const int32_t> features;  // Q12; a row for each label, with a value for each of the net's inputs.
  std::span<const int16_t> labels;
};

enum class OutputLayerEvent { Progress = 0, EndOfEpoch = 1, MayContinue = 3 };

struct OutputLayerProgress {
  const OutputLayerSamples& samples;
  float loss = 0;  // Summed over the epoch so far.
  uint16_t epoch = 0;
  size_t sample = 0;  // The one just done.
};

struct OutputLayerOptions {
  float learningRate = 0;
  float rateFactor = 1;  // Applied after every epoch.
  uint16_t epochs = 1;

  // Only the answer to MayContinue is read, where false ends the training.
  FunctionRef<bool(const OutputLayerProgress&, OutputLayerEvent)> progress;

  std::span<const uint8_t> outputMask;  // Empty, or a byte for each output; those with 0 are left alone.

  // If not 0, takes the place of the mask: a sample trains only the output of its label and its twin, this far away in
  // a doubled output layer.
  uint16_t pairOffset = 0;

  bool onDevice = false;  // There is no other device than the processor, so this trains nothing.
  bool enabled = true;
  float keepProbability = 0;  // Of a hidden unit; 0 turns dropout off. Kept units are not rescaled.
};

// Returns the epochs completed, without one after which the callback stopped the training. The net must own an 8-bit,
// 16-bit or float model with sigmoid or log-sigmoid outputs; any other is left as it is, and the answer is 0.
uint16_t dnnTrainOutputLayer(DnnNet& net, const OutputLayerSamples& samples, const OutputLayerOptions& options);

}  // namespace vrn
