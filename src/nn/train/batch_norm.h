// Batch normalisation of one layer: over the frames of a mini-batch every unit is shifted and scaled to mean 0 and
// variance 1, and then given a trained scale (gamma) and shift (beta).
//
// A block holds one row for each unit, and its stride is the capacity of a mini-batch. Sums are divided by that
// capacity, also when fewer frames are filled.
#pragma once

#include "nn/train/train_data.h"
#include "nn/train/train_kernels.h"

namespace vrn {

// The entries of one layer's computed units.
struct BatchNormLayer {
  BatchNormLayer(BatchNormState& state, size_t firstUnit, size_t unitCount);

  float sigma(size_t unit) const;

  size_t units;
  float* gamma;
  float* beta;
  float* mean;
  float* variance;
};

// Sets the layer's mean and variance to those of the block.
void nnBatchNormMeasure(ConstRows block, size_t frames, const BatchNormLayer& layer);

void nnBatchNormForward(Rows block, size_t frames, const BatchNormLayer& layer);

struct BatchNormSums {
  float error = 0;
  float errorTimesNormalised = 0;
};

// The gradients of one unit's beta and gamma. `raw` is the block before normalisation.
BatchNormSums nnBatchNormGradSums(ConstRows raw, ConstRows errors, size_t frames, const BatchNormLayer& layer,
                                  size_t unit);

// Turns the errors of the normalised values into those of the raw ones, and moves gamma and beta by `step`, the negated
// learning rate.
void nnBatchNormBackward(ConstRows raw, Rows errors, size_t frames, const BatchNormLayer& layer, float step);

// Folding changes the weights below the layer so that they compute the normalised values by themselves; unfolding
// takes that out again, except from a row whose gamma is 0. The last weight of each row is taken as its bias.
void nnBatchNormFold(Rows weights, const BatchNormLayer& layer);
void nnBatchNormUnfold(Rows weights, const BatchNormLayer& layer);

}  // namespace vrn
