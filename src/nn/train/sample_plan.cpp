/*
 * Builds the list of samples for an epoch, redraws it for the next one, and derives class weights
 * from the same bucket quotas. Creation sorts the samples into buckets and fixes the length of the
 * order; the shuffle then fills it from the buckets and mixes it. A plan without buckets starts as
 * the plain sequence, which the shuffle merely permutes.
 */
#include "nn/train/sample_plan.h"

#include <algorithm>
#include <numeric>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

constexpr float kLeastClassWeight = 0.0001F;

size_t bucketOf(int16_t label, size_t classes) {
  return label < 0 ? classes : std::min(static_cast<size_t>(label), classes);
}

size_t quotaOf(size_t bucketSize, size_t setSize, uint32_t count, float percent) {
  if (bucketSize == 0) return 0;
  if (count != 0) return count;
  // In a set of 1000 rows, 5 percent is a share of 50, so a bucket of 30 gives 30 and one of 80
  // gives 50.
  const auto share = saturate<size_t>(static_cast<float>(setSize) * percent / 100);
  return share != 0 ? std::min(share, bucketSize) : bucketSize;
}

}  // namespace

SamplePlan nnSamplePlanCreate(const DnnTrainData& data, const SamplingSpec* spec, size_t classes) {
  SamplePlan plan;
  if (!spec || !data.hasLabels()) {
    plan.order.resize(data.count);
    std::iota(plan.order.begin(), plan.order.end(), 0U);
    return plan;
  }
  plan.buckets.resize(classes + 1);
  for (uint32_t sample = 0; sample < data.count; ++sample) {
    if (!data.isSkipped(sample)) plan.buckets[bucketOf(data.labels[sample], classes)].samples.push_back(sample);
  }
  size_t total = 0;
  for (SamplePlan::Bucket& bucket : plan.buckets) {
    const size_t size = bucket.samples.size();
    bucket.quota = &bucket == &plan.buckets.back() ? quotaOf(size, data.count, spec->otherCount, spec->otherPercent)
                                                   : quotaOf(size, data.count, spec->classCount, spec->classPercent);
    total += bucket.quota;
  }
  plan.order.resize(total);
  return plan;
}

void nnSamplePlanShuffle(SamplePlan& plan, RandomGenerator& random) {
  auto next = plan.order.begin();
  for (SamplePlan::Bucket& bucket : plan.buckets) {
    shuffleSamples(bucket.samples, random);
    // Wraps round a bucket smaller than its quota: 3 samples with a quota of 5 give 0, 1, 2, 0, 1.
    // An empty bucket has quota 0, so the modulo never divides by zero.
    for (size_t i = 0; i < bucket.quota; ++i) *next++ = bucket.samples[i % bucket.samples.size()];
  }
  shuffleSamples(plan.order, random);
}

void shuffleSamples(std::span<uint32_t> samples, RandomGenerator& random) {
  for (size_t k = 0; k < samples.size(); ++k) {
    std::swap(samples[k], samples[k + randNext(random) % (samples.size() - k)]);
  }
}

Vector<float> nnClassWeights(const DnnTrainData& data, size_t classes, bool allOnes, const SamplePlan& plan) {
  Vector<float> weights(classes, 1);
  if (allOnes || !data.hasLabels()) return weights;

  Vector<size_t> counts(classes + 1);
  if (plan.buckets.empty()) {
    for (size_t sample = 0; sample < data.count; ++sample) ++counts[bucketOf(data.labels[sample], classes)];
  } else {
    std::ranges::transform(plan.buckets, counts.begin(), &SamplePlan::Bucket::quota);
  }
  const size_t total = std::accumulate(counts.begin(), counts.end() - 1, size_t{0});
  for (size_t c = 0; c < classes; ++c) {
    if (counts[c] == 0) {
      weights[c] = kLeastClassWeight;
    } else if (counts[c] < total) {
      // With counts 10, 30 and 60 the odds are 20/90, 60/70 and 120/40, the last clamped to 1. A
      // class that holds the whole total keeps 1, since the divisor would be 0.
      const float odds = static_cast<float>((classes - 1) * counts[c]) / static_cast<float>(total - counts[c]);
      weights[c] = std::clamp(odds, kLeastClassWeight, 1.0F);
    }
  }
  return weights;
}

}  // namespace vrn
