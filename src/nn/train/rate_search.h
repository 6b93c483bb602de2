// Finds a learning rate by short trial trainings from the model's weights, judged by their cross-validation error.
#pragma once

#include "nn/train/pass_runner.h"

namespace vrn {

// The samples of a trial, out of those of an epoch.
size_t rateSearchSliceSize(size_t epochSamples);

// Searches as the runner's options say. The plans must have been shuffled, and the model is not changed. Gives none if
// the pool breaks down or every trial diverges.
std::optional<float> dnnLearningRateSearch(PassRunner& runner);

}  // namespace vrn
