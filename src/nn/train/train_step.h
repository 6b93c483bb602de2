// What is done with one mini-batch: the forward pass, the errors, the backward pass and the update of the weights.
#pragma once

#include "nn/train/batch_norm.h"
#include "nn/train/net_layout.h"
#include "nn/train/output_step.h"

namespace vrn {

// All that training changes: a worker's own copy, or the one that the workers share. Arrays not in use are empty.
using NetParameters = DnnTrainState;

// out = weights x in, for a single frame. With a mask, a row whose byte is 0 gives 0.
void nnMatVec(std::span<const float> in, const float* weights, std::span<float> out, std::span<const uint8_t> mask);

// out = weights x in, for the filled frames of two blocks; or with the weights transposed, to pass errors down.
void nnBatchMatMul(const TrainKernels& kernels, bool transposed, size_t frames, size_t rows, size_t terms, ConstRows in,
                   ConstRows weights, Rows out);

// One worker's arrays for it. Everything given to the constructor is borrowed.
class TrainStep {
 public:
  // `seenClasses` has a byte for each output if the options ask for OutputMask::SeenClasses.
  TrainStep(const NetLayout& layout, const DnnTrainOptions& options, std::span<const float> classWeights,
            std::span<const uint8_t> seenClasses, const TrainKernels& kernels = selectTrainKernels());

  // The caller fills it before each step.
  MiniBatch& batch() { return batch_; }

  // Returns the loss. With batch normalisation the weights must be unfolded, and the parameters' mean and variance
  // become those of this batch. The generator is drawn from only for dropout.
  double train(NetParameters& parameters, float rate, RandomGenerator& random);

  // Runs the net, with any normalisation folded into its weights, and scores the outputs.
  NnPassSums score(const float* weights);

  // Both are for the adaptive rule.
  void clearMoments();
  void resetPowers();

 private:
  // Of one layer. The output layer's values are computed into its errors.
  struct Blocks {
    AlignedMatrix values;
    AlignedMatrix errors;
    AlignedMatrix raw;  // Before batch normalisation.
  };

  Rows values(size_t layer) const;
  std::span<const uint8_t> maskOf(size_t layer) const;
  void maskLabelPair(uint8_t value);

  void dropOut(size_t layer, RandomGenerator& random);
  void computeSums(size_t layer, const float* weights);
  void normalise(size_t layer, BatchNormState& state);
  void activate(size_t layer);

  void passErrorsDown(size_t layer, NetParameters& parameters, float rate);
  void update(size_t layer, NetParameters& parameters, float rate);
  void updateRows(size_t layer, size_t firstRow, size_t rows, NetParameters& parameters, float rate);

  const NetLayout& layout_;
  const DnnTrainOptions& options_;
  const TrainKernels& kernels_;
  size_t top_;             // The output layer.
  size_t lowestLearning_;  // The first layer whose incoming weights learn; beyond the top if none do.
  uint32_t dropThreshold_;
  MiniBatch batch_;
  OutputStep output_;
  Vector<uint8_t> mask_;
  Vector<Blocks> blocks_;
  AlignedMatrix frameMajor_;  // The values below the weights being updated, one row for each frame.
  Vector<float> gradients_;   // Of a few rows, which are used while they are still in the cache.
  Vector<float> gradientMeans_;
  Vector<float> gradientSquares_;
  float meanPower_ = AdaptiveMoments::kMeanDecay;
  float squarePower_ = AdaptiveMoments::kSquareDecay;
};

}  // namespace vrn
