// What the fixed-point and float forward passes of fully connected nets share: one store with a place for every layer,
// so that a residual skip finds its source where it was computed and bias units are set only once.
#pragma once

#include <numeric>

#include "nn/engine/dense_shape.h"
#include "nn/engine/evaluator.h"

namespace vrn {

template <typename Value>
class DenseEvaluator : public DnnEvaluator {
 public:
  size_t inputCount() const final { return layers_.empty() ? 0 : shape_.units(0); }
  size_t outputCount() const final { return outputs().size(); }

  void setInput(DnnConstVector input) final { readInput(input, std::span(store_).first(inputCount())); }

 protected:
  struct Layer {
    DnnLayerType type;
    std::span<Value> units;        // Those that are computed.
    std::span<const Value> below;  // All of the layer that the rows read.
    std::span<const Value> skip;
    size_t firstRow;
    size_t firstWeight;
    size_t stride;
  };

  DenseEvaluator(const DenseShape& shape, Value one)
      : shape_(shape), store_(std::accumulate(shape.sizes.begin(), shape.sizes.end(), size_t{0})) {
    layers_.reserve(shape.layerCount());
    Value* next = store_.data();
    for (size_t l = 0; l < shape.layerCount(); next += shape.sizes[l++]) {
      Layer layer{shape.type(l), {next, shape.units(l)}};
      if (layer.type.hasBias()) next[layer.units.size()] = one;
      if (l > 0) {
        const Layer& below = layers_.back();
        layer.below = {below.units.data(), shape.sizes[l - 1]};
        layer.firstRow = l > 1 ? below.firstRow + below.units.size() : 0;
        layer.firstWeight = below.firstWeight + below.units.size() * below.stride;
        layer.stride = shape.strides[l - 1];
      }
      if (const size_t count = shape.skipCount(l)) layer.skip = layers_.back().below.first(count);
      layers_.push_back(layer);
    }
  }

  // Calls `compute(layer, mask)` from the first hidden layer up. Only the last layer gets the mask, and with a mask it
  // goes without its skip.
  void forEachLayer(const uint8_t* mask, auto compute) {
    for (size_t l = 1; l < layers_.size(); ++l) {
      if (mask && l + 1 == layers_.size()) {
        Layer last = layers_[l];
        last.skip = {};
        compute(last, mask);
      } else {
        compute(layers_[l], nullptr);
      }
    }
  }

  const DenseShape& shape() const { return shape_; }
  std::span<const Value> outputs() const { return layers_.empty() ? std::span<Value>() : layers_.back().units; }

  // The budget of a kind that is reckoned by its store.
  size_t storeSize() const { return store_.size() * sizeof(Value) + sizeof(uint64_t); }

 private:
  DenseShape shape_;
  Vector<Value> store_;
  Vector<Layer> layers_;
};

}  // namespace vrn
