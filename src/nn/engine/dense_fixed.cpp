// The forward pass of the fully connected nets with integer weights. Activations are Q12; log outputs are Q10.
#include <functional>

#include "dsp/fixed/fixed_math.h"
#include "nn/engine/activation.h"
#include "nn/engine/dense_evaluator.h"
#include "nn/engine/simd.h"

namespace vrn {
namespace {

constexpr int16_t kClippedReluMax = 2 * kDnnOne - 1;

bool isSelected(const uint8_t* mask, size_t unit) { return !mask || mask[unit] != 0; }

// Q12 values go into a Q11 exponential, so this is the log-softmax of twice the sums, and the maximum is never taken
// to be below 0. Trained models are tuned to both.
void logSoftmax(std::span<const int32_t> sums, std::span<int16_t> units, const uint8_t* mask) {
  constexpr int kLnBits = 13;
  constexpr int kLnToLogShift = 3;

  int16_t largest = 0;
  for (size_t u = 0; u < units.size(); ++u) {
    if (isSelected(mask, u)) largest = std::max(largest, saturateSymmetric16(sums[u]));
  }
  int32_t total = 0;
  for (size_t u = 0; u < units.size(); ++u) {
    units[u] = isSelected(mask, u) ? wrap16(dnnExp(saturateSymmetric16(sums[u]) - largest)) : int16_t{0};
    total += units[u];
  }
  for (int16_t& unit : units)
    unit = unit < 1 ? kDnnLogFloor : wrap16(dnnLn((unit << kLnBits) / total) >> kLnToLogShift);
}

template <typename Weight>
class FixedEvaluator final : public DenseEvaluator<int16_t> {
  static constexpr bool kHasCharWeights = std::is_same_v<Weight, int8_t>;

 public:
  FixedEvaluator(const DenseShape& shape, const Weight* weights, const uint16_t* scales, MatVecKernel<Weight> matVec)
      : DenseEvaluator(shape, kDnnOne),
        weights_(weights),
        scales_(scales),
        matVec_(matVec),
        sums_(std::max(largestSize(0), largestSize(1))) {}

  size_t memorySize(size_t netSize) const override {
    if (!kHasCharWeights) return storeSize();
    return (largestSize(0) + largestSize(1)) * sizeof(int16_t) + sums_.size() * sizeof(int32_t) + netSize;
  }

  void run(const uint8_t* mask) override {
    forEachLayer(mask, [this](const Layer& layer, const uint8_t* layerMask) { compute(layer, layerMask); });
  }

  void getOutput(DnnVector output) const override {
    const auto logarithm = [](int16_t v) { return static_cast<float>(v) / kDnnLogOne; };
    const auto probability = [](int16_t v) {
      return static_cast<float>(std::exp(static_cast<double>(v) / kDnnLogOne));
    };
    const auto probabilityQ10 = [](int16_t v) {
      return wrap16(modFeatureLibExp(std::min<int16_t>(v, 0)) / (kDnnOne / kDnnLogOne));
    };
    if (output.type == DnnVectorType::Fixed || output.type == DnnVectorType::Float) {
      writeOutput(outputs(), output, std::identity(), logarithm);
    } else {
      writeOutput(outputs(), output, probabilityQ10, probability);
    }
  }

 private:
  // Among every other layer from `first` on.
  size_t largestSize(size_t first) const {
    size_t largest = 0;
    for (size_t l = first; l < shape().layerCount(); l += 2) largest = std::max<size_t>(largest, shape().sizes[l]);
    return largest;
  }

  void compute(const Layer& layer, const uint8_t* mask) {
    // A group's maximum depends on the units that are not selected as well.
    const DnnActivation activation = layer.type.activation();
    const uint8_t* rowMask = activation == DnnActivation::GroupMaxRelu ? nullptr : mask;
    matVec_(sums_.data(), layer.below.data(), weights_ + layer.firstWeight, layer.units.size(), layer.below.size(),
            layer.stride, scales_ + layer.firstRow, rowMask);

    if constexpr (kHasCharWeights) {  // The other widths have no residual mode.
      for (size_t u = 0; u < layer.skip.size(); ++u) sums_[u] = wrappingAdd(sums_[u], layer.skip[u]);
    }
    if (activation == DnnActivation::LogSoftmax) return logSoftmax(sums_, layer.units, mask);
    if (activation == DnnActivation::LogSigmoid && mask) return logSigmoidOfSelected(layer.units, mask);

    // Rows that were left out hold old sums. Activating them too is cheaper than a branch on the mask.
    activate(layer);
    if (!mask) return;
    for (size_t u = 0; u < layer.units.size(); ++u) layer.units[u] = mask[u] ? layer.units[u] : int16_t{0};
  }

  static int16_t logSigmoid(int32_t a) { return kHasCharWeights ? dnnLogSigmoidTruncating(a) : dnnLogSigmoid(a); }

  // A search for a few phrases selects few of an acoustic model's outputs, and the same ones frame after frame.
  void logSigmoidOfSelected(std::span<int16_t> units, const uint8_t* mask) const {
    std::ranges::fill(units, kDnnLogFloor);
    for (size_t u = 0; u < units.size(); ++u) {
      if (mask[u]) units[u] = logSigmoid(sums_[u]);
    }
  }

  void activate(const Layer& layer) {
    const auto apply = [&](auto function) {
      std::transform(sums_.data(), sums_.data() + layer.units.size(), layer.units.data(), function);
    };
    const auto clampTo = [&](int32_t low, int32_t high) {
      apply([=](int32_t a) { return static_cast<int16_t>(std::clamp(a, low, high)); });
    };
    switch (layer.type.activation()) {
      case DnnActivation::Sigmoid:
        return apply([](int32_t a) { return dnnSigmoid(a); });
      case DnnActivation::LogSigmoid:
        return apply([](int32_t a) { return logSigmoid(a); });
      case DnnActivation::Tanh:
        return apply([](int32_t a) { return dnnTanh(a); });
      case DnnActivation::Relu:
        return clampTo(0, kDnnMax);
      case DnnActivation::ClippedRelu:
        return clampTo(0, kClippedReluMax);
      case DnnActivation::GroupMaxRelu:
        clampTo(0, kDnnMax);
        return keepGroupMaxima(layer.units, layer.type.groupSize());
      default:
        return clampTo(-kDnnMax, kDnnMax);
    }
  }

  const Weight* weights_;
  const uint16_t* scales_;
  MatVecKernel<Weight> matVec_;
  Vector<int32_t> sums_;
};

template <typename Weight>
Owned<DnnEvaluator> makeFixedEvaluator(const DenseModel auto& model, MatVecKernel<Weight> matVec) {
  const std::optional<DenseShape> shape = denseShape(model);
  return shape ? makeOwned<FixedEvaluator<Weight>>(*shape, model.weights, model.scales, matVec) : nullptr;
}

}  // namespace

Owned<DnnEvaluator> makeEvaluator(const DnnC& model) { return makeFixedEvaluator(model, simdSelectMatVec8(true)); }
Owned<DnnEvaluator> makeEvaluator(const DnnS& model) { return makeFixedEvaluator(model, simdSelectMatVec16(true)); }
Owned<DnnEvaluator> makeEvaluator(const DnnN2& model) { return makeFixedEvaluator(model, simdSelectMatVec4(true)); }

Owned<DnnEvaluator> makeEvaluator(const DnnAlignedC& model) {
  return makeFixedEvaluator(model, simdSelectMatVec8(true));
}

}  // namespace vrn
