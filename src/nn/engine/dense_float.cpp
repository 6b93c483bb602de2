// The forward pass of the fully connected float net. Its layers hold probabilities where the integer nets hold their
// logarithms, which are taken on output.
#include <limits>

#include "nn/engine/activation.h"
#include "nn/engine/dense_evaluator.h"
#include "nn/engine/float_activation.h"
#include "nn/engine/simd.h"

namespace vrn {
namespace {

constexpr float kProbabilityFloor = 0.00001F;

float relu(float x) { return std::max(0.0F, x); }

float hyperbolicTangent(float x) {
  const float e = std::exp(2 * x);
  return std::isinf(e) ? 1 : (e - 1) / (e + 1);
}

// `sum` is the unit's own input and `skip` what a residual connection adds.
float activate(DnnActivation activation, float sum, float skip, bool isMasked) {
  switch (activation) {
    case DnnActivation::Sigmoid:
    case DnnActivation::LogSigmoid:
      return static_cast<float>(clampedSigmoid<double>(sum + skip));
    case DnnActivation::Relu:
      return relu(sum + skip);
    case DnnActivation::ClippedRelu:
      return std::min(relu(sum + skip), kClipLevel);
    case DnnActivation::Tanh:  // Nets are trained with the negative half cut off.
      return isMasked ? hyperbolicTangent(sum) : relu(hyperbolicTangent(sum) + skip);
    case DnnActivation::GroupMaxRelu:
      return relu(sum);
    case DnnActivation::LogSoftmax:
      return sum;
    default:
      return sum + skip;
  }
}

// Over the selected units; the others are 0 and stay so.
void softmax(std::span<float> units, const uint8_t* mask) {
  const auto forSelected = [&](auto visit) {
    for (size_t u = 0; u < units.size(); ++u) {
      if (!mask || mask[u]) visit(units[u]);
    }
  };
  const auto totalAbove = [&](float base) {
    float total = 0;
    forSelected([&](float unit) { total += std::exp(unit - base); });
    return total;
  };

  // Subtracting the maximum changes the last bits, so it is done only when the plain sum leaves the range of a float.
  float base = 0;
  float total = totalAbove(base);
  if (!std::isnormal(total)) {
    base = std::numeric_limits<float>::lowest();
    forSelected([&](float unit) { base = std::max(base, unit); });
    total = totalAbove(base);
  }
  forSelected([&](float& unit) { unit = std::exp(unit - base) / total; });
}

class FloatEvaluator final : public DenseEvaluator<float> {
 public:
  FloatEvaluator(const DenseShape& shape, const float* weights) : DenseEvaluator(shape, 1), weights_(weights) {}

  size_t memorySize(size_t) const override { return storeSize(); }

  void run(const uint8_t* mask) override {
    forEachLayer(mask, [this](const Layer& layer, const uint8_t* layerMask) { compute(layer, layerMask); });
  }

  void getOutput(DnnVector output) const override {
    const bool wantsLogarithms = output.type == DnnVectorType::Fixed || output.type == DnnVectorType::Float;
    const auto toFloat = [=](float x) {
      const float y = std::max(kProbabilityFloor, x);
      return wantsLogarithms ? static_cast<float>(std::log(double{y})) : y;
    };
    const auto toFixed = [=](float x) { return saturateSymmetric16(saturate32(std::floor(kDnnLogOne * toFloat(x)))); };
    writeOutput(outputs(), output, toFixed, toFloat);
  }

 private:
  void compute(const Layer& layer, const uint8_t* mask) {
    const DnnActivation activation = layer.type.activation();
    if (activation == DnnActivation::GroupMaxRelu) mask = nullptr;

    for (size_t u = 0; u < layer.units.size(); ++u) {
      if (mask && !mask[u]) {
        layer.units[u] = 0;
        continue;
      }
      const float sum = dot_(layer.below.data(), weights_ + layer.firstWeight + u * layer.stride, layer.below.size());
      layer.units[u] = activate(activation, sum, u < layer.skip.size() ? layer.skip[u] : 0, mask != nullptr);
    }
    if (activation == DnnActivation::LogSoftmax) softmax(layer.units, mask);
    if (activation == DnnActivation::GroupMaxRelu) keepGroupMaxima(layer.units, layer.type.groupSize());
  }

  const float* weights_;
  FloatDotKernel dot_ = simdSelectDotFloat(true);
};

}  // namespace

Owned<DnnEvaluator> makeEvaluator(const DnnF& model) {
  const std::optional<DenseShape> shape = denseShape(model);
  return shape ? makeOwned<FloatEvaluator>(*shape, model.weights) : nullptr;
}

}  // namespace vrn
