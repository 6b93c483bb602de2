/*
 * Takes one mini-batch up through the net and back down. Blocks hold a row for each unit and a
 * column for each frame. Training computes sums, optional normalisation and activation layer by
 * layer, lets the output step turn the top block into errors in place, then walks down, passing
 * errors through a layer's weights before it updates them. Scoring shares the forward steps but
 * leaves out dropout and normalisation. The batch must be filled first, and the next step
 * overwrites the blocks.
 */
#include "nn/train/train_step.h"

#include <algorithm>

#include "core/base/arithmetic.h"
#include "nn/engine/float_activation.h"
#include "nn/engine/simd.h"

namespace vrn {
namespace {

// Updates go in slices of this many rows: 100 computed units take four slices of 24 and one of 4.
constexpr size_t kGradientRows = 24;

// Starts at 1, as no weights lead into the input layer. If nothing learns, the result is one past
// the output layer, and the backward loop in train never starts.
size_t findLowestLearning(const NetLayout& layout, std::span<const int32_t> learnFlags) {
  size_t layer = 1;
  while (layer < layout.layers.size() && !weightsLearn(learnFlags, layer)) ++layer;
  return layer;
}

}  // namespace

void nnMatVec(std::span<const float> in, const float* weights, std::span<float> out, std::span<const uint8_t> mask) {
  const FloatDotKernel dot = simdSelectDotFloat(true);
  for (size_t row = 0; row < out.size(); ++row) {
    out[row] = mask.empty() || mask[row] ? dot(in.data(), weights + row * in.size(), in.size()) : 0;
  }
}

void nnBatchMatMul(const TrainKernels& kernels, bool transposed, size_t frames, size_t rows, size_t terms, ConstRows in,
                   ConstRows weights, Rows out) {
  // A stride of 1 means a batch capacity of 1. Swapping the factors keeps the terms of each sum
  // and their order, so the results stay the same.
  if (transposed && in.stride == 1 && out.stride == 1) {
    // A single frame's errors are one row, and the same sums can run along the rows of the weights.
    kernels.multiply({frames, rows, terms, in, false, weights, out});
  } else {
    kernels.multiply({rows, frames, terms, weights, transposed, in, out});
  }
}

TrainStep::TrainStep(const NetLayout& layout, const DnnTrainOptions& options, std::span<const float> classWeights,
                     std::span<const uint8_t> seenClasses, const TrainKernels& kernels)
    : layout_(layout),
      options_(options),
      kernels_(kernels),
      top_(layout.layers.size() - 1),
      lowestLearning_(findLowestLearning(layout, options.learnFlags)),
      dropThreshold_(saturate<uint32_t>(options.dropout * static_cast<float>(kRandomModulus))),
      batch_(options.batchSize, layout.input().size, layout.output().computed),
      output_(layout.output().activation, layout.output().computed, options, classWeights),
      mask_(seenClasses.begin(), seenClasses.end()),
      blocks_(layout.layers.size()),
      gradientMeans_(options.adaptive ? layout.weightCount : 0),
      gradientSquares_(gradientMeans_.size()) {
  if (options.outputMask != OutputMask::All) mask_.resize(layout.output().computed);
  size_t widest = 0;
  for (size_t l = 1; l <= top_; ++l) {
    const size_t units = layout.layers[l].size;
    blocks_[l].errors = {units, batch_.capacity};
    // The output layer gets no values block and the input layer no block at all; values() says
    // where theirs are.
    if (l < top_) blocks_[l].values = {units, batch_.capacity};
    if (l < top_ && options.batchNorm) blocks_[l].raw = {units, batch_.capacity};
    widest = std::max(widest, layout.layers[l].fanIn);
  }
  // Rounding the stride up, say from 441 to 448 floats, starts every frame's row on a cache line.
  frameMajor_ = {batch_.capacity, roundUpToMultiple(widest, AlignedMatrix::kLineFloats)};
  gradients_.resize(kGradientRows * widest);
}

double TrainStep::train(NetParameters& parameters, float rate, RandomGenerator& random) {
  // The label's bytes must stay set through the forward pass, the errors and the update. They are
  // cleared by the same label at the end, so the batch must not change in between.
  maskLabelPair(1);
  for (size_t layer = 1; layer <= top_; ++layer) {
    if (dropThreshold_ > 0) dropOut(layer - 1, random);
    computeSums(layer, parameters.weights.data());
    if (layer == top_) break;
    if (options_.batchNorm) normalise(layer, parameters.batchNorm);
    activate(layer);
  }
  const double loss = output_.toErrors(values(top_), batch_, maskOf(top_));

  for (size_t layer = top_; layer >= lowestLearning_; --layer) {
    // The lowest learning layer needs no errors below it, but a normalisation there still learns from them.
    const bool needed = layer > lowestLearning_ || (options_.batchNorm && lowestLearning_ < top_);
    // Errors go down before the update, while the weights are still those of the forward pass. If
    // layers 2 and 3 learn and 3 is the output, errors reach layer 2, and layer 1 only with batch
    // normalisation.
    if (layer > 1 && needed) passErrorsDown(layer, parameters, rate);
    if (weightsLearn(options_.learnFlags, layer)) update(layer, parameters, rate);
  }
  maskLabelPair(0);
  // Squared, not multiplied by the decay: the rates that callers use are tuned to this.
  meanPower_ *= meanPower_;
  squarePower_ *= squarePower_;
  return loss;
}

NnPassSums TrainStep::score(const float* weights) {
  for (size_t layer = 1; layer <= top_; ++layer) {
    computeSums(layer, weights);
    if (layer < top_) activate(layer);
  }
  return output_.score(values(top_), batch_);
}

void TrainStep::clearMoments() {
  std::ranges::fill(gradientMeans_, 0.0F);
  std::ranges::fill(gradientSquares_, 0.0F);
}

// The steps that follow see mean powers of 0.9, 0.81 and 0.6561, as train squares them each time.
void TrainStep::resetPowers() {
  meanPower_ = AdaptiveMoments::kMeanDecay;
  squarePower_ = AdaptiveMoments::kSquareDecay;
}

Rows TrainStep::values(size_t layer) const {
  if (layer == 0) return batch_.inputs.rows();
  return layer == top_ ? blocks_[layer].errors.rows() : blocks_[layer].values.rows();
}

std::span<const uint8_t> TrainStep::maskOf(size_t layer) const {
  // In a larger batch the frames may differ in label, so no single mask fits; the empty span has
  // every row computed.
  return layer == top_ && batch_.capacity == 1 ? std::span(mask_) : std::span<const uint8_t>();
}

void TrainStep::maskLabelPair(uint8_t value) {
  if (options_.outputMask != OutputMask::LabelPair || !batch_.hasLabels) return;
  const auto label = static_cast<size_t>(batch_.labels[0]);
  const size_t half = mask_.size() / 2;
  // With 10 outputs, label 3 also marks 8, and label 8 also marks 3. A label past the last output
  // marks nothing.
  if (label < mask_.size()) mask_[label] = mask_[label >= half ? label - half : label + half] = value;
}

void TrainStep::dropOut(size_t layer, RandomGenerator& random) {
  const NetLayer& shape = layout_.layers[layer];
  // A dropped sigmoid unit gives what it would for a sum of zero. Inputs are not activated, so
  // they drop to 0.
  const float dropped = layer > 0 && shape.activation == DnnActivation::Sigmoid ? kSigmoidOfZero : 0;
  const Rows block = values(layer);
  // Every unit of every filled frame takes one draw, so the order of the loops decides which unit
  // a draw falls to. Swapping them would change the outcome for a given seed.
  for (size_t f = 0; f < batch_.frames; ++f) {
    for (size_t unit = 0; unit < shape.size; ++unit) {
      if (randNext(random) < dropThreshold_) block[unit][f] = dropped;
    }
  }
}

void TrainStep::computeSums(size_t layer, const float* weights) {
  const NetLayer& shape = layout_.layers[layer];
  const ConstRows matrix = shape.rowsIn(weights);
  // The capacity decides, not the number of filled frames: only with a stride of 1 is a block's
  // column a plain vector. A batch of 8 that holds one frame still takes the matrix product.
  if (batch_.capacity == 1) {
    nnMatVec({values(layer - 1).data, shape.fanIn}, matrix.data, {values(layer).data, shape.computed}, maskOf(layer));
  } else {
    nnBatchMatMul(kernels_, false, batch_.frames, shape.computed, shape.fanIn, values(layer - 1), matrix,
                  values(layer));
  }
}

void TrainStep::normalise(size_t layer, BatchNormState& state) {
  const NetLayer& shape = layout_.layers[layer];
  const BatchNormLayer entries(state, shape.firstUnit, shape.computed);
  // Saved before the sums are normalised in place, because passErrorsDown needs them as they were.
  std::copy_n(values(layer).data, shape.computed * batch_.capacity, blocks_[layer].raw.rows().data);
  nnBatchNormMeasure(values(layer), batch_.frames, entries);
  nnBatchNormForward(values(layer), batch_.frames, entries);
}

void TrainStep::activate(size_t layer) {
  const NetLayer& shape = layout_.layers[layer];
  activateBlock(shape.activation, values(layer), shape.computed, batch_.frames);
  if (shape.hasBias()) std::fill_n(values(layer)[shape.computed], batch_.frames, 1.0F);
}

void TrainStep::passErrorsDown(size_t layer, NetParameters& parameters, float rate) {
  const NetLayer& above = layout_.layers[layer];
  const NetLayer& below = layout_.layers[layer - 1];
  const Blocks& blocks = blocks_[layer - 1];
  nnBatchMatMul(kernels_, true, batch_.frames, below.computed, above.computed, blocks_[layer].errors.rows(),
                above.rowsIn(parameters.weights.data()), blocks.errors.rows());
  // The forward steps are undone in reverse, activation first and then normalisation.
  applySlope(below.activation, blocks.values.rows(), blocks.errors.rows(), below.computed, batch_.frames);
  if (options_.batchNorm) {
    nnBatchNormBackward(blocks.raw.rows(), blocks.errors.rows(), batch_.frames,
                        {parameters.batchNorm, below.firstUnit, below.computed}, -rate);
  }
}

void TrainStep::update(size_t layer, NetParameters& parameters, float rate) {
  const NetLayer& shape = layout_.layers[layer];
  const std::span weights(parameters.weights.data() + shape.firstWeight, shape.weightCount());
  // Shrinks the old weights before this batch's step is added: a decay of 0.01 turns 2 into 1.98.
  // Rows that the mask leaves out shrink too.
  if (options_.weightDecay > 0) {
    for (float& weight : weights) weight = static_cast<float>((1 - options_.weightDecay) * weight);
  }
  // The adaptive rule comes this way even for a single frame, because its kernel takes a finished
  // array of gradients.
  if (batch_.capacity > 1 || options_.adaptive) {
    kernels_.transpose(shape.fanIn, batch_.frames, values(layer - 1), frameMajor_.rows());
    for (size_t row = 0; row < shape.computed; row += kGradientRows) {
      updateRows(layer, row, std::min(kGradientRows, shape.computed - row), parameters, rate);
    }
    return;
  }
  const std::span<const float> inputs(values(layer - 1).data, shape.fanIn);
  const std::span<const float> errors(blocks_[layer].errors.rows().data, shape.computed);
  if (options_.momentum > 0) {
    simdSelectAccumFloat(true)(weights.data(), inputs.size(), errors.size(), inputs.data(), errors.data(), -rate,
                               parameters.momentumSteps.data() + shape.firstWeight, options_.momentum);
    return;
  }
  const std::span<const uint8_t> mask = maskOf(layer);
  for (size_t row = 0; row < errors.size(); ++row) {
    if (!mask.empty() && !mask[row]) continue;
    for (size_t c = 0; c < inputs.size(); ++c) weights[row * shape.fanIn + c] += inputs[c] * errors[row] * -rate;
  }
}

void TrainStep::updateRows(size_t layer, size_t firstRow, size_t rows, NetParameters& parameters, float rate) {
  const NetLayer& shape = layout_.layers[layer];
  const Rows errors = blocks_[layer].errors.rows();
  // Each gradient is one unit's error times one input, summed over the filled frames.
  kernels_.multiply({.rows = rows,
                     .columns = shape.fanIn,
                     .terms = batch_.frames,
                     .left = {errors[firstRow], errors.stride},
                     .right = frameMajor_.rows(),
                     .out = {gradients_.data(), shape.fanIn}});
  const std::span<const float> gradients(gradients_.data(), rows * shape.fanIn);
  // Weights, momentum steps and moments share one layout, so one offset serves them all. For a
  // layer that starts at 1000 with a fan-in of 50, row 24 starts at 2200.
  const size_t first = shape.firstWeight + firstRow * shape.fanIn;
  float* weights = &parameters.weights[first];
  // Adaptive wins if momentum is set as well.
  if (options_.adaptive) {
    kernels_.updateAdaptive(gradients, rate,
                            {&gradientMeans_[first], &gradientSquares_[first], meanPower_, squarePower_}, weights);
  } else if (options_.momentum > 0) {
    kernels_.updateMomentum(gradients, rate, options_.momentum, &parameters.momentumSteps[first], weights);
  } else {
    kernels_.updatePlain(gradients, rate, weights);
  }
}

}  // namespace vrn
