// Runs a float net over every sample of a set, on a pool of threads, and writes the results back into the set.
#pragma once

#include "core/records/dnn.h"
#include "core/records/feature_context.h"
#include "nn/train/train_data.h"

namespace vrn {

struct DnnEvalOptions {
  NnRunOptions run;
  const fcontextObC* featureContext = nullptr;

  // Unless this is negative, a set with labels gets new ones: the largest output's index if the outputs add up to more
  // than this, and otherwise the number of outputs plus 1.
  float labelThreshold = -1;

  bool logOutputs = false;  // 16-bit targets get natural logarithms. Float targets always get probabilities.
};

// The outputs go to the start of the set's target rows. A set without targets must have labels.
NnError dnnEvalM(const DnnF& model, DnnTrainData& data, const DnnEvalOptions& options);

}  // namespace vrn
