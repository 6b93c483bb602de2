// The activations of training, and what the output layer makes of a mini-batch: errors to pass back, or a score.
#pragma once

#include "nn/engine/layer_type.h"
#include "nn/train/mini_batch.h"
#include "nn/train/pool.h"
#include "nn/train/train_options.h"

namespace vrn {

// Applies any activation but softmax to the filled frames of a block, in place.
void activateBlock(DnnActivation activation, Rows block, size_t units, size_t frames);

// Multiplies errors by the slope of the activation, which it reads off the activated values.
void applySlope(DnnActivation activation, ConstRows values, Rows errors, size_t units, size_t frames);

class OutputStep {
 public:
  // The class weights are borrowed; they are needed for batches with labels.
  OutputStep(DnnActivation activation, size_t outputs, const DnnTrainOptions& options,
             std::span<const float> classWeights);

  // Replaces the layer's sums by their errors, and returns the loss. `mask` is empty, or for a single frame tells the
  // units that were computed.
  double toErrors(Rows sums, const MiniBatch& batch, std::span<const uint8_t> mask);

  // The squared error and the right decisions. The sums are replaced by the outputs.
  NnPassSums score(Rows sums, const MiniBatch& batch);

 private:
  double regressionErrors(Rows outputs, const MiniBatch& batch) const;
  double sigmoidErrors(Rows outputs, const MiniBatch& batch) const;
  double classErrors(Rows outputs, const MiniBatch& batch, bool weighted) const;
  double singleFrameErrors(float* sums, int32_t label, std::span<const uint8_t> mask) const;
  void softmax(Rows block, size_t frames, bool clampNumerator);
  bool decidesRightly(ConstRows outputs, size_t frame, int32_t label) const;

  DnnActivation activation_;
  size_t outputs_;
  bool crossEntropy_;
  float classThreshold_;
  std::span<const float> classWeights_;
  Vector<float> largest_;  // For softmax, one for each frame.
  Vector<float> totals_;
};

}  // namespace vrn
