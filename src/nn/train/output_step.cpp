/*
 * Turns the output layer's sums into errors for back-propagation, or into a score for validation,
 * working in place on blocks with a row for each unit. For training, the activation, the error
 * function and the kind of batch choose one of several error routines, each of which overwrites an
 * output with its error after reading it for the loss. Scoring activates the same sums but leaves
 * the outputs in the block. The activation and slope functions serve as a pair: the slope is
 * worked out from activated values, so activation has to come first.
 */
#include "nn/train/output_step.h"

#include <algorithm>
#include <cmath>

#include "nn/engine/float_activation.h"

namespace vrn {
namespace {

// Limits what one probability can add to a loss to about 34.5.
constexpr double kLeastProbability = 1e-15;

double surprise(double probability) { return -std::log(std::max(probability, kLeastProbability)); }

// The sum of many surprises, with one logarithm for a long run of them.
class SurpriseSum {
 public:
  // Probabilities must not exceed 1, so the product only shrinks. One call shrinks it by 1e-15 at
  // most and it was at least 1e-280 before, so it stays above 1e-295, within the normal range of a
  // double.
  void add(double probability) {
    product_ *= std::max(probability, kLeastProbability);
    if (product_ < kNearUnderflow) sum_ -= std::log(std::exchange(product_, 1.0));
  }

  double total() const { return sum_ - std::log(product_); }

 private:
  static constexpr double kNearUnderflow = 1e-280;

  double product_ = 1;
  double sum_ = 0;
};

// Touches only the filled frames; the rest of each row, up to the capacity, keeps what it held.
void mapBlock(Rows block, size_t units, size_t frames, auto map) {
  for (size_t unit = 0; unit < units; ++unit) {
    for (float& x : std::span(block[unit], frames)) x = map(x);
  }
}

void mapErrors(ConstRows values, Rows errors, size_t units, size_t frames, auto map) {
  for (size_t unit = 0; unit < units; ++unit) {
    for (size_t f = 0; f < frames; ++f) errors[unit][f] = map(errors[unit][f], values[unit][f]);
  }
}

// A label that is negative or too large equals no unit, so such a frame wants 0 from every output.
bool isLabelled(const MiniBatch& batch, size_t frame, size_t unit) {
  return batch.labels[frame] == static_cast<int32_t>(unit);
}

// What an output should be: its target, or 1 for the frame's class and 0 for the others.
float wanted(const MiniBatch& batch, size_t frame, size_t unit) {
  return batch.hasTargets ? batch.targets.rows()[unit][frame] : static_cast<float>(isLabelled(batch, frame, unit));
}

}  // namespace

// Any activation without a branch here leaves the sums as they are.
void activateBlock(DnnActivation activation, Rows block, size_t units, size_t frames) {
  if (activation == DnnActivation::Sigmoid) {
    mapBlock(block, units, frames, [](float x) { return clampedSigmoid(x); });
  } else if (activation == DnnActivation::Relu) {
    mapBlock(block, units, frames, [](float x) { return std::max(x, 0.0F); });
  } else if (activation == DnnActivation::ClippedRelu) {
    mapBlock(block, units, frames, [](float x) { return std::min(std::max(x, 0.0F), kClipLevel); });
  }
}

void applySlope(DnnActivation activation, ConstRows values, Rows errors, size_t units, size_t frames) {
  if (activation == DnnActivation::Sigmoid) {
    // The slope of a sigmoid is y(1 - y), so no sum is needed: at y = 0.5 an error of 0.2 becomes
    // 0.05.
    mapErrors(values, errors, units, frames, [](float error, float y) { return error * (1 - y) * y; });
  } else if (activation == DnnActivation::Relu) {
    mapErrors(values, errors, units, frames, [](float error, float y) { return y <= 0 ? 0 : error; });
  } else if (activation == DnnActivation::ClippedRelu) {
    // A unit at the clip level passes an error that brings it down again. One that asks for more can never be met, and
    // would drive the weights below it on and on until the unit is stuck there for every input.
    mapErrors(values, errors, units, frames,
              [](float error, float y) { return y <= 0 || (y >= kClipLevel && error < 0) ? 0 : error; });
  }
}

// The two softmax buffers hold one value for each frame of a full batch, so no batch may have more
// frames than the batch size in the options.
OutputStep::OutputStep(DnnActivation activation, size_t outputs, const DnnTrainOptions& options,
                       std::span<const float> classWeights)
    : activation_(activation),
      outputs_(outputs),
      crossEntropy_(options.errorFunction == ErrorFunction::CrossEntropy),
      classThreshold_(options.classThreshold),
      classWeights_(classWeights),
      largest_(options.batchSize),
      totals_(options.batchSize) {}

double OutputStep::toErrors(Rows sums, const MiniBatch& batch, std::span<const uint8_t> mask) {
  if (activation_ == DnnActivation::LogSoftmax) {
    softmax(sums, batch.frames, false);
    // Softmax under the cross-entropy also has output minus target as its error, so it shares the
    // routine for classes, but without class weights. Targets are not looked at on this path.
    return classErrors(sums, batch, false);
  }
  const bool byClass = activation_ == DnnActivation::Sigmoid && crossEntropy_ && !batch.hasTargets;
  // Tests the capacity, not the frames: a larger batch that holds one last frame still has its
  // units a full stride apart, while here they must be adjacent. This is also the only path that
  // reads the mask.
  if (byClass && batch.capacity == 1) return singleFrameErrors(sums.data, batch.labels[0], mask);
  activateBlock(activation_, sums, outputs_, batch.frames);
  if (byClass) return classErrors(sums, batch, true);
  return activation_ == DnnActivation::Sigmoid ? sigmoidErrors(sums, batch) : regressionErrors(sums, batch);
}

NnPassSums OutputStep::score(Rows sums, const MiniBatch& batch) {
  if (activation_ == DnnActivation::LogSoftmax) {
    softmax(sums, batch.frames, true);
  } else {
    activateBlock(activation_, sums, outputs_, batch.frames);
  }
  NnPassSums score{.samples = batch.frames};
  for (size_t f = 0; f < batch.frames; ++f) {
    for (size_t unit = 0; unit < outputs_; ++unit) {
      const float miss = sums[unit][f] - wanted(batch, f, unit);
      score.error += miss * miss;
    }
    if (batch.hasLabels && decidesRightly(sums, f, batch.labels[f])) ++score.correct;
  }
  return score;
}

double OutputStep::regressionErrors(Rows outputs, const MiniBatch& batch) const {
  double loss = 0;
  for (size_t unit = 0; unit < outputs_; ++unit) {
    for (size_t f = 0; f < batch.frames; ++f) {
      // Without targets (a clipped-ReLU output learning classes) the labels give 1 and 0, by the squared error.
      const float y = outputs[unit][f], target = wanted(batch, f, unit);
      // The error is the plain difference under either error function; only the loss below depends
      // on the choice.
      outputs[unit][f] = y - target;
      loss += crossEntropy_ && batch.hasTargets ? surprise(y * target) : (y - target) * (y - target);
    }
  }
  return loss;
}

double OutputStep::sigmoidErrors(Rows outputs, const MiniBatch& batch) const {
  double loss = 0;
  for (size_t unit = 0; unit < outputs_; ++unit) {
    for (size_t f = 0; f < batch.frames; ++f) {
      const float y = outputs[unit][f], target = wanted(batch, f, unit);
      // The weight scales the output of units other than the label's. With y = 0.4, weight 0.5 and
      // target 0, the cross-entropy error is 0.2, and the squared one, which keeps the slope, is
      // 0.4 * 0.2 * 0.8 = 0.064.
      const float scaled = batch.hasLabels && !isLabelled(batch, f, unit) ? y * classWeights_[unit] : y;
      outputs[unit][f] = crossEntropy_ ? scaled - target : (y - target) * scaled * (1 - scaled);
      loss += crossEntropy_ ? target * surprise(scaled) : (y - target) * (y - target);
    }
  }
  return loss;
}

double OutputStep::classErrors(Rows outputs, const MiniBatch& batch, bool weighted) const {
  SurpriseSum loss;
  for (size_t unit = 0; unit < outputs_; ++unit) {
    const float weight = weighted ? classWeights_[unit] : 1;
    for (size_t f = 0; f < batch.frames; ++f) {
      const float y = outputs[unit][f];
      const bool own = isLabelled(batch, f, unit);
      // The weight changes the error but not the loss: y = 0.2 with weight 0.5 passes back 0.1,
      // yet adds -log(0.8).
      outputs[unit][f] = own ? y - 1 : weight * y;
      loss.add(own ? y : 1 - y);
    }
  }
  return loss.total();
}

double OutputStep::singleFrameErrors(float* sums, int32_t label, std::span<const uint8_t> mask) const {
  SurpriseSum loss;
  for (size_t unit = 0; unit < outputs_; ++unit) {
    // A skipped unit keeps its old entry, which is not an error, so whoever reads the block has to
    // skip by the same mask.
    if (!mask.empty() && !mask[unit]) continue;
    const auto y = clampedSigmoid<double>(sums[unit]);
    const bool own = label == static_cast<int32_t>(unit);
    sums[unit] = static_cast<float>(own ? y - 1 : classWeights_[unit] * y);
    loss.add(own ? y : 1 - y);
  }
  return loss.total();
}

// Taking the frame's largest sum from each exponent keeps every power at 1 or below, so none
// overflows. Unclamped sums of 1000 and 1001 give powers 0.368 and 1, a total of 1.368 and outputs
// 0.269 and 0.731.
void OutputStep::softmax(Rows block, size_t frames, bool clampNumerator) {
  std::copy_n(block[0], frames, largest_.begin());
  std::fill_n(totals_.begin(), frames, 0.0F);
  for (size_t unit = 1; unit < outputs_; ++unit) {
    for (size_t f = 0; f < frames; ++f) largest_[f] = std::max(largest_[f], block[unit][f]);
  }
  for (size_t unit = 0; unit < outputs_; ++unit) {
    for (size_t f = 0; f < frames; ++f) {
      float& x = block[unit][f];
      const float power = std::exp(x - largest_[f]);
      // Adds the unclamped power even where the numerator is clamped, so clamped outputs need not
      // sum to 1.
      totals_[f] += power;
      const bool clamped = clampNumerator && std::abs(x) > kSumLimit;
      x = clamped ? std::exp(std::copysign(kSumLimit, x) - largest_[f]) : power;
    }
  }
  // A pass of its own, since a frame's total is known only after its last unit.
  for (size_t unit = 0; unit < outputs_; ++unit) {
    for (size_t f = 0; f < frames; ++f) block[unit][f] /= totals_[f];
  }
}

bool OutputStep::decidesRightly(ConstRows outputs, size_t frame, int32_t label) const {
  size_t best = 0;
  for (size_t unit = 1; unit < outputs_; ++unit) {
    // Strictly greater, so the lowest index wins a tie.
    if (outputs[unit][frame] > outputs[best][frame]) best = unit;
  }
  const bool isClass = label >= 0 && std::cmp_less(label, outputs_);
  const float largest = outputs[best][frame];
  // At a threshold of 0.5, outputs 0.2 and 0.7 are right for label 1 and wrong for a label of no
  // class; 0.2 and 0.4 are the reverse, as nothing reaches the threshold.
  return isClass ? std::cmp_equal(label, best) && largest >= classThreshold_ : largest < classThreshold_;
}

}  // namespace vrn
