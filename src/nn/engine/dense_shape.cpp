#include "nn/engine/dense_shape.h"

#include "nn/engine/kernel_plain.h"

namespace vrn {
namespace {

const uint16_t* stridesOf(const DnnAlignedC& model) { return model.paddedSizes; }
const uint16_t* stridesOf(const DnnN2& model) { return model.rowBytes; }
const uint16_t* stridesOf(const auto& model) { return model.layerSizes; }

bool layersAreSound(const DenseShape& shape, size_t codesPerElement) {
  for (size_t layer = 0; layer < shape.layerCount(); ++layer) {
    if (shape.sizes[layer] == 0) return false;
    if (layer == 0) continue;
    if (shape.strides[layer - 1] * codesPerElement < shape.sizes[layer - 1]) return false;
  }
  return true;
}

}  // namespace

size_t DenseShape::rowsBefore(size_t end) const {
  size_t count = 0;
  for (size_t layer = 1; layer < end; ++layer) count += units(layer);
  return count;
}

uint64_t DenseShape::weightsBefore(size_t end) const {
  uint64_t count = 0;
  for (size_t layer = 1; layer < end; ++layer) count += uint64_t{units(layer)} * strides[layer - 1];
  return count;
}

// Trained models expect the skip to be no wider than the layer that it passes.
size_t DenseShape::skipCount(size_t layer) const {
  if (layer < 2 || layer % 2 != 0 || !type(0).isResidual() || sizes[layer - 2] != sizes[layer]) return 0;
  return std::min(units(layer - 1), units(layer));
}

template <DenseModel Model>
std::optional<DenseShape> denseShape(const Model& model) {
  const size_t layers = model.nLayers;
  if (layers != 0 && !(model.layerSizes && model.layerTypes && stridesOf(model))) return std::nullopt;

  const DenseShape shape{{model.layerSizes, layers}, {model.layerTypes, layers}, {stridesOf(model), layers}};
  if (!layersAreSound(shape, kCodesPerWeight<std::remove_pointer_t<decltype(model.weights)>>)) return std::nullopt;
  if (!arrayHolds(model.weights, model.nWeights, shape.weightCount())) return std::nullopt;
  if constexpr (requires { model.scales; }) {
    // One scale for every row and no more: another count means that a layer size is not the one the model was made
    // with, while the weight array may go on with extra values.
    if (model.nScales != shape.rowCount() || !isWhole(model.scales, model.nScales)) return std::nullopt;
  }
  return shape;
}

template std::optional<DenseShape> denseShape(const DnnC&);
template std::optional<DenseShape> denseShape(const DnnF&);
template std::optional<DenseShape> denseShape(const DnnS&);
template std::optional<DenseShape> denseShape(const DnnAlignedC&);
template std::optional<DenseShape> denseShape(const DnnN2&);

}  // namespace vrn
