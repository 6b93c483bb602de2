/*
 * Normalises a layer's units over a mini-batch, passes errors back through that step, and moves
 * the normalisation into or out of the weights. Forward uses the mean and variance that Measure
 * stored, and Backward needs the same ones together with the block as it was before Forward.
 * BatchNormLayer only points into a BatchNormState, so results land there directly and its arrays
 * must not be reallocated meanwhile.
 */
#include "nn/train/batch_norm.h"

#include <cmath>

namespace vrn {
namespace {

// Keeps sigma above 0 for a unit that is constant over the batch, which would otherwise divide by
// 0.
constexpr float kVarianceFloor = 1e-8F;

}  // namespace

BatchNormLayer::BatchNormLayer(BatchNormState& state, size_t firstUnit, size_t unitCount)
    : units(unitCount),
      gamma(state.gamma.data() + firstUnit),
      beta(state.beta.data() + firstUnit),
      mean(state.mean.data() + firstUnit),
      variance(state.variance.data() + firstUnit) {}

float BatchNormLayer::sigma(size_t unit) const { return std::sqrt(variance[unit] + kVarianceFloor); }

void nnBatchNormMeasure(ConstRows block, size_t frames, const BatchNormLayer& layer) {
  // With a capacity of 4 and two frames of 1 and 3, the mean is 4 / 4 = 1 and the variance (0 + 4)
  // / 4 = 1.
  const auto capacity = static_cast<float>(block.stride);
  for (size_t unit = 0; unit < layer.units; ++unit) {
    const std::span values(block[unit], frames);
    float sum = 0;
    for (const float x : values) sum += x;
    const float mean = sum / capacity;
    float squares = 0;
    for (const float x : values) squares += (x - mean) * (x - mean);
    layer.mean[unit] = mean;
    layer.variance[unit] = squares / capacity;
  }
}

void nnBatchNormForward(Rows block, size_t frames, const BatchNormLayer& layer) {
  for (size_t unit = 0; unit < layer.units; ++unit) {
    const float mean = layer.mean[unit], sigma = layer.sigma(unit), gamma = layer.gamma[unit], beta = layer.beta[unit];
    for (float& x : std::span(block[unit], frames)) x = (x - mean) / sigma * gamma + beta;
  }
}

// Beta is added to each output, so its gradient is the plain sum of the errors; gamma multiplies
// the normalised value, so each error is weighted by that, computed anew from the raw one.
BatchNormSums nnBatchNormGradSums(ConstRows raw, ConstRows errors, size_t frames, const BatchNormLayer& layer,
                                  size_t unit) {
  const float mean = layer.mean[unit], sigma = layer.sigma(unit);
  BatchNormSums sums;
  for (size_t f = 0; f < frames; ++f) {
    sums.error += errors[unit][f];
    sums.errorTimesNormalised += errors[unit][f] * ((raw[unit][f] - mean) / sigma);
  }
  return sums;
}

void nnBatchNormBackward(ConstRows raw, Rows errors, size_t frames, const BatchNormLayer& layer, float step) {
  const auto n = static_cast<float>(errors.stride);
  for (size_t unit = 0; unit < layer.units; ++unit) {
    // Both sums must be taken before the loop below overwrites the errors, and that loop needs the
    // gamma of the forward pass, so gamma moves last.
    const auto [sum, weightedSum] = nnBatchNormGradSums(raw, errors, frames, layer, unit);
    const float mean = layer.mean[unit], sigma = layer.sigma(unit);
    float gamma = layer.gamma[unit], beta = layer.beta[unit];
    const float* x = raw[unit];
    float* d = errors[unit];
    for (size_t f = 0; f < frames; ++f) {
      // The second and third terms take out what a value does through the mean and the variance,
      // which it also shifts. For two frames 1 and 3 with gamma 1 and errors 1 and 0, the sums are
      // 1 and -1 and both results are 0: two normalised values stay at -1 and 1 whatever the raw
      // ones are.
      d[f] = (n * d[f] * gamma - gamma * sum - (x[f] - mean) * weightedSum * gamma / sigma) / n / sigma;
    }
    // Every frame adds its share, so a short mini-batch moves them less.
    for (size_t f = 0; f < frames; ++f) {
      // `sum` already covers the whole batch, so the loop adds about step * sum * frames / n in
      // total.
      beta += step * sum / n;
      gamma += step * weightedSum / n;
    }
    layer.gamma[unit] = gamma;
    layer.beta[unit] = beta;
  }
}

// With sigma 2, mean 1, gamma 4 and beta 3, a weight of 2 becomes 4 and a bias of 5 becomes (5 -
// 1) * 4 / 2 + 3 = 11.
void nnBatchNormFold(Rows weights, const BatchNormLayer& layer) {
  for (size_t unit = 0; unit < layer.units; ++unit) {
    const float sigma = layer.sigma(unit), gamma = layer.gamma[unit];
    for (float& weight : std::span(weights[unit], weights.stride - 1)) weight = weight * gamma / sigma;
    float& bias = weights[unit][weights.stride - 1];
    bias = (bias - layer.mean[unit]) * gamma / sigma + layer.beta[unit];
  }
}

// Needs the statistics, gamma and beta that the fold used: with those of the example above, 4 and
// 11 turn back into 2 and 5.
void nnBatchNormUnfold(Rows weights, const BatchNormLayer& layer) {
  for (size_t unit = 0; unit < layer.units; ++unit) {
    const float sigma = layer.sigma(unit), gamma = layer.gamma[unit];
    // Folding with gamma 0 leaves zero weights and beta as the bias, from which nothing can be
    // recovered.
    if (gamma == 0) continue;
    for (float& weight : std::span(weights[unit], weights.stride - 1)) weight = sigma * weight / gamma;
    float& bias = weights[unit][weights.stride - 1];
    bias = sigma * (bias - layer.beta[unit]) / gamma + layer.mean[unit];
  }
}

}  // namespace vrn
