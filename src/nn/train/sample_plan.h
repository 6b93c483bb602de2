// Which samples an epoch visits, and in what order.
//
// Without a SamplingSpec that is every sample once. With one, the samples are sorted into a bucket for each class and
// one for all other labels, and each bucket gives its quota.
#pragma once

#include "dsp/fixed/random.h"
#include "nn/train/train_data.h"

namespace vrn {

// A count is the quota, even if samples must be repeated for it. Otherwise a percentage of the whole set is the most
// that a bucket gives. With both 0 it gives all it has.
struct SamplingSpec {
  uint32_t classCount = 0;
  float classPercent = 0;
  uint32_t otherCount = 0;
  float otherPercent = 0;
};

struct SamplePlan {
  struct Bucket {
    Vector<uint32_t> samples;
    size_t quota = 0;
  };

  Vector<Bucket> buckets;  // The classes, then the other labels. Empty without a SamplingSpec.
  Vector<uint32_t> order;
};

// `spec` may be null, and is not used for a set without labels.
SamplePlan nnSamplePlanCreate(const DnnTrainData& data, const SamplingSpec* spec, size_t classes);

// Draws the order of the next epoch.
void nnSamplePlanShuffle(SamplePlan& plan, RandomGenerator& random);

void shuffleSamples(std::span<uint32_t> samples, RandomGenerator& random);

// For each class, the factor on its output's error in the frames of other classes: below 1 for a class that is rarer
// than average, so that its few own frames are not outvoted.
Vector<float> nnClassWeights(const DnnTrainData& data, size_t classes, bool allOnes, const SamplePlan& plan);

}  // namespace vrn
