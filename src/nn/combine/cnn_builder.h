// Starting a three-layer model, and finding its rows. For use within this folder.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "nn/convert/failures.h"
#include "nn/engine/cnn.h"

namespace vrn {

// Zeros for the rows, for `extraWeights` more and for the scales; no tables. netCountTooLarge if a count does not fit
// its field.
template <typename Model>
StatusOr<RecordPtr<Model>> newCnnModel(size_t inputs, size_t hidden, size_t outputs, uint64_t extraWeights = 0) {
  const uint64_t weights = uint64_t{hidden} * (inputs + outputs) + extraWeights;
  if (std::max({inputs, hidden, outputs}) > UINT16_MAX || weights > UINT32_MAX) return netCountTooLarge();

  RecordPtr<Model> model = newRecord<Model>();
  std::ranges::copy(std::array{inputs, hidden, outputs}, model->lsize);
  if constexpr (requires { model->scales; }) {
    if (hidden + outputs > UINT16_MAX) return netCountTooLarge();
    allocateArray(model->scales, model->nScales, hidden + outputs);
  }
  allocateArray(model->weights, model->wsz, weights);
  return model;
}

void setCnnTables(auto& model, std::span<const int16_t> sigmoid, std::span<const int16_t> logSigmoid) {
  setArray(model.sigmoidTable, model.tableLength, sigmoid);
  setArray(model.logSigmoidTable, model.tableLength, logSigmoid);
}

void copyCnnTables(auto& to, const auto& from) {
  setCnnTables(to, arrayOf(from.sigmoidTable, from.tableLength), arrayOf(from.logSigmoidTable, from.tableLength));
}

// Of a sound model. Rows are numbered as the scales are: the hidden units, then the outputs.
auto cnnRow(const auto& model, size_t row) {
  const size_t inputs = model.lsize[0];
  const size_t hidden = model.lsize[1];
  return row < hidden ? std::span(model.weights + row * inputs, inputs)
                      : std::span(model.weights + hidden * inputs + (row - hidden) * hidden, hidden);
}

auto cnnExtraValues(const auto& model) { return std::span(model.weights, model.wsz).subspan(cnnWeightCount(model)); }

// With its scale. The weights go to the new row from `column` on.
void copyCnnRow(auto& to, size_t toRow, const auto& from, size_t fromRow, size_t column = 0) {
  std::ranges::copy(cnnRow(from, fromRow), cnnRow(to, toRow).subspan(column).begin());
  to.scales[toRow] = from.scales[fromRow];
}

}  // namespace vrn
