// Where each layer of a float net lies in the arrays that training works on.
#pragma once

#include "nn/engine/dense_shape.h"
#include "nn/train/train_kernels.h"

namespace vrn {

// A layer, with the weights that lead into it: `computed` rows of `fanIn`.
struct NetLayer {
  bool hasBias() const { return size > computed; }
  size_t weightCount() const { return computed * fanIn; }

  template <typename T>
  RowsOf<T> rowsIn(T* allWeights) const {
    return {allWeights + firstWeight, fanIn};
  }

  size_t size;
  size_t computed;  // The units before the bias unit.
  size_t fanIn;     // 0 for the input layer.
  size_t firstWeight;
  size_t firstUnit;  // Among the units of all layers.
  DnnActivation activation;
  bool residual;
};

struct NetLayout {
  // None for a model that is not sound, has no weights, or has a layer that is nothing but a bias unit.
  static std::optional<NetLayout> of(const DnnF& model);

  const NetLayer& input() const { return layers.front(); }
  const NetLayer& output() const { return layers.back(); }

  Vector<NetLayer> layers;
  size_t weightCount = 0;
};

// Of the weights that lead into a layer. Without flags all learn.
inline bool weightsLearn(std::span<const int32_t> learnFlags, size_t layer) {
  return learnFlags.empty() || learnFlags[layer - 1] != 0;
}

}  // namespace vrn
