// Short ways to run a net and to look at a model.
#pragma once

#include <gmock/gmock.h>

#include <vector>

#include "nn/convert/dnn_convert.h"
#include "nn/convert/failures.h"
#include "support/failures.h"
#include "support/random_nets.h"

namespace vrn::test {

template <typename Value = int16_t>
std::vector<Value> think(DnnNet& net, const std::vector<int16_t>& input, DnnVectorType type = DnnVectorType::Fixed,
                         const std::vector<uint8_t>& mask = {}) {
  std::vector<Value> output(dnnGetNumOutputs(net));
  EXPECT_EQ(input.size(), net.inputCount());
  EXPECT_TRUE(dnnThink(net, {DnnVectorType::Fixed, input.data()}, {type, output.data()}, mask).ok());
  return output;
}

template <typename Value>
std::vector<Value> listOf(const Value* array, size_t count) {
  return {array, array + count};
}

auto weightsOf(const auto& model) { return listOf(model.weights, model.nWeights); }
auto scalesOf(const auto& model) { return listOf(model.scales, model.nScales); }
auto typesOf(const auto& model) { return listOf(model.layerTypes, model.nLayers); }

// A layer without bias units that has these weights, row by row.
inline RecordPtr<DnnF> oneLayerNet(uint16_t inputs, const std::vector<float>& weights,
                                   DnnActivation activation = DnnActivation::Linear, uint8_t flags = 0) {
  const auto outputs = static_cast<uint16_t>(weights.size() / inputs);
  RecordPtr<DnnF> model = randomNet({{inputs, DnnActivation::Linear}, {outputs, activation, flags}});
  setArray(model->weights, model->nWeights, weights);
  return model;
}

// Whose sums are exactly its inputs, in floats and in 16 bits.
inline RecordPtr<DnnF> identityNet(uint16_t size, DnnActivation activation, uint8_t flags = 0) {
  std::vector<float> weights(size_t{size} * size);
  for (size_t i = 0; i < size; ++i) weights[i * size + i] = 1;
  return oneLayerNet(size, weights, activation, flags);
}

}  // namespace vrn::test
