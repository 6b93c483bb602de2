// What the conversions share in starting a dense model and walking its rows.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "nn/convert/failures.h"
#include "nn/engine/dense_shape.h"

namespace vrn {

// A model with the layers of `shape`, its strides if the type stores them, a zero scale per row if it has scales, and
// zeros for the rows and for `extraWeights` more; netCountTooLarge if a count does not fit its field.
template <DenseModel Model>
StatusOr<RecordPtr<Model>> newDenseModel(const DenseShape& shape, uint64_t extraWeights = 0) {
  const uint64_t weights = shape.weightCount() + extraWeights;
  if (shape.layerCount() > UINT16_MAX || weights > UINT32_MAX) return netCountTooLarge();

  RecordPtr<Model> model = newRecord<Model>();
  if constexpr (requires { model->scales; }) {
    if (shape.rowCount() > UINT16_MAX) return netCountTooLarge();
    allocateArray(model->scales, model->nScales, shape.rowCount());
  }
  allocateArray(model->weights, model->nWeights, weights);
  setArray(model->layerSizes, model->nLayers, shape.sizes);
  setArray(model->layerTypes, model->nLayers, shape.types);
  if constexpr (requires { model->paddedSizes; }) setArray(model->paddedSizes, model->nLayers, shape.strides);
  if constexpr (requires { model->rowBytes; }) setArray(model->rowBytes, model->nLayers, shape.strides);
  return model;
}

// One row in two layouts of the same layers.
struct RowPair {
  size_t index;
  size_t length;
  size_t from;  // Offsets into the weight arrays.
  size_t to;
};

void forEachRow(const DenseShape& from, const DenseShape& to, auto visit) {
  RowPair row{};
  for (size_t layer = 1; layer < from.layerCount(); ++layer) {
    row.length = from.sizes[layer - 1];
    for (size_t unit = 0; unit < from.units(layer); ++unit, ++row.index) {
      visit(std::as_const(row));
      row.from += from.strides[layer - 1];
      row.to += to.strides[layer - 1];
    }
  }
}

}  // namespace vrn
