/*
 * Makes network records and feature vectors filled with pseudo-random numbers that depend only on
 * the seed and the requested shape. Each network builder sets the layer count, allocates the
 * per-layer arrays, fills them while gathering weights layer by layer, and stores the weights
 * last. One engine runs through all the layers, so changing the size of one also changes the
 * weights drawn for those after it.
 */
#include "support/random_nets.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace vrn::test {
namespace {

// In -1..1. The standard's distributions differ between libraries; its engines do not.
double uniform(std::mt19937& random) { return 2.0 * static_cast<double>(random()) / std::mt19937::max() - 1; }

void appendRows(std::vector<float>& weights, size_t rows, size_t columns, std::mt19937& random) {
  // Dividing by the root of the row length keeps the spread of a weighted sum from growing with
  // the number of inputs. Nine columns give weights within 0.5 of zero.
  const double range = 1.5 / std::sqrt(static_cast<double>(columns));
  for (size_t i = 0; i < rows * columns; ++i) weights.push_back(static_cast<float>(range * uniform(random)));
}

}  // namespace

RecordPtr<DnnF> randomNet(const std::vector<LayerSpec>& layers, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<float> weights;
  RecordPtr<DnnF> model = newRecord<DnnF>();
  model->nLayers = static_cast<uint16_t>(layers.size());
  // The layer count has to be set before this call, and the per-layer arrays can be written only
  // after it.
  if (!allocateArrays(*model).ok()) throw std::logic_error("the model's sizes do not fit its layout");
  for (size_t l = 0; l < layers.size(); ++l) {
    const DnnLayerType type = DnnLayerType::of(layers[l].activation, layers[l].flags);
    model->layerSizes[l] = layers[l].size;
    model->layerTypes[l] = type.bits;
    // A bias unit is counted in its layer's size but has no incoming weights. Size 5 with bias
    // above size 4 gives 4 rows of 4. The first layer has no inputs and so no weights.
    if (l > 0) appendRows(weights, layers[l].size - type.hasBias(), layers[l - 1].size, random);
  }
  setArray(model->weights, model->nWeights, weights);
  return model;
}

// The units are given without the bias, which is added to every layer but the last: {3, 2} becomes
// sizes 4 and 2. The list must not be empty.
RecordPtr<DnnF> randomAcousticNet(const std::vector<uint16_t>& units, uint32_t seed) {
  std::vector<LayerSpec> layers;
  layers.reserve(units.size());
  for (const uint16_t count : units) {
    layers.push_back({static_cast<uint16_t>(count + 1), DnnActivation::Sigmoid, DnnLayerType::kBias});
  }
  layers.front().activation = DnnActivation::Linear;
  layers.back() = {units.back(), DnnActivation::Sigmoid};
  return randomNet(layers, seed);
}

RecordPtr<DnnMbF> randomMatchboxNet(uint16_t frames, const std::vector<MatchboxLayerSpec>& layers, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<float> weights;
  RecordPtr<DnnMbF> model = newRecord<DnnMbF>();
  model->nLayers = static_cast<uint16_t>(layers.size());
  model->frames = frames;
  if (!allocateArrays(*model).ok()) throw std::logic_error("the model's sizes do not fit its layout");
  for (size_t l = 0; l < layers.size(); ++l) {
    const MatchboxLayerSpec& layer = layers[l];
    // This relies on the order of the enum: activations from Add on carry no weights.
    const bool hasWeights = l > 0 && layer.activation < DnnActivation::Add;
    const bool isPointwise = hasWeights && layer.kernelWidth < 2;
    const uint8_t flags = (isPointwise ? DnnLayerType::kBias : 0) | (layer.dilated ? DnnLayerType::kDilated : 0);
    model->layerSizes[l] = layer.channels;
    model->layerTypes[l] = DnnLayerType::of(layer.activation, flags).bits;
    model->kernelWidth[l] = layer.kernelWidth;
    // An Add layer has two inputs, the named source in the low 16 bits and the layer just before
    // it in the high ones. Layer 5 adding source 2 stores 2 + 4 * 65536 = 262146. An Add therefore
    // cannot come first.
    model->source[l] = layer.source | (layer.activation == DnnActivation::Add ? (l - 1) << 16 : 0);
    if (hasWeights) {
      // A pointwise layer has a weight for each source channel and one for the bias; a wider
      // kernel has just its own width for each channel.
      appendRows(weights, layer.channels, isPointwise ? layers[layer.source].channels + 1 : layer.kernelWidth, random);
    }
  }
  setArray(model->weights, model->nWeights, weights);
  return model;
}

// Sources are indices into this list, so inserting a layer means renumbering those after it. The
// Add layers join 2 with 4, 7 with 8, and 5 with 9.
RecordPtr<DnnMbF> randomMatchboxClassifier(uint16_t frames, uint16_t features, uint16_t classes, uint32_t seed) {
  using enum DnnActivation;
  constexpr uint16_t kChannels = 10;
  return randomMatchboxNet(frames,
                           {
                               {features, Linear},
                               {features, Linear, 0, 3},
                               {kChannels, Relu, 1},
                               {kChannels, Linear, 2, 11},
                               {kChannels, Linear, 3},
                               {kChannels, Add, 2},
                               {kChannels, Linear, 5, 5, true},
                               {kChannels, Linear, 6},
                               {kChannels, Linear, 0},
                               {kChannels, Add, 7},
                               {kChannels, Add, 5},
                               {kChannels, Mean, 10},
                               {classes, Linear, 11},
                           },
                           seed);
}

std::vector<int16_t> randomFeatures(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int16_t> features(count);
  // Values stay within 4096 of zero, well inside int16_t, and the cast drops the fraction.
  for (int16_t& feature : features) feature = static_cast<int16_t>(4096 * uniform(random));
  return features;
}

}  // namespace vrn::test
