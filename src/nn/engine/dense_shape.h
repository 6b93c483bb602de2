// The layer structure of a fully connected model, and the one check that its arrays hold what that structure asks for.
#pragma once

#include <concepts>
#include <optional>
#include <span>

#include "core/container/record.h"
#include "core/records/dnn.h"
#include "nn/engine/layer_type.h"

namespace vrn {

template <typename Model>
concept DenseModel = std::same_as<Model, DnnC> || std::same_as<Model, DnnF> || std::same_as<Model, DnnS> ||
    std::same_as<Model, DnnAlignedC> || std::same_as<Model, DnnN2>;

// A view of a model's arrays.
struct DenseShape {
  size_t layerCount() const { return sizes.size(); }
  DnnLayerType type(size_t layer) const { return {types[layer]}; }

  // Without the bias unit.
  size_t units(size_t layer) const { return sizes[layer] - size_t{type(layer).hasBias()}; }

  // The rows, and the elements of the weight array that they take, of the layers below `end`.
  size_t rowsBefore(size_t end) const;
  uint64_t weightsBefore(size_t end) const;

  size_t rowCount() const { return rowsBefore(layerCount()); }
  uint64_t weightCount() const { return weightsBefore(layerCount()); }

  // The same layers with rows that follow each other without a gap.
  DenseShape unpadded() const { return {sizes, types, sizes}; }

  // How many leading units of the layer two below are added to `layer`'s sums; 0 outside residual mode.
  size_t skipCount(size_t layer) const;

  std::span<const uint16_t> sizes;
  std::span<const uint8_t> types;
  std::span<const uint16_t> strides;  // Elements from one row to the next, by the layer that the rows read.
};

// Nothing if a layer is empty, a row does not fit its stride, an array is missing or too short, or the scales are not
// one for every row. A model without layers passes: it has no inputs and no outputs. A layer whose activation code is
// none of the dense ones passes its sums on as they are.
template <DenseModel Model>
std::optional<DenseShape> denseShape(const Model& model);

// The number of weights in the rows, padding and extra values aside; 0 for a model that denseShape refuses.
template <DenseModel Model>
uint64_t dnnRowWeightCount(const Model& model) {
  const std::optional<DenseShape> shape = denseShape(model);
  return shape ? shape->unpadded().weightCount() : 0;
}

}  // namespace vrn
