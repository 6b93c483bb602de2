#include "nn/combine/cnn_outputs.h"

#include "nn/combine/cnn_builder.h"
#include "nn/combine/messages.h"
#include "nn/combine/state_index.h"

namespace vrn {
namespace {

// The outputs are in range.
template <typename Model>
RecordPtr<Model> withOutputs(const Model& model, std::span<const uint16_t> outputs) {
  const size_t hidden = model.lsize[1];
  RecordPtr<Model> result = cnnIsSound(model) ? newCnnModel<Model>(model.lsize[0], hidden, outputs.size()) : nullptr;
  if (!result) return nullptr;
  copyCnnTables(*result, model);
  for (size_t row = 0; row < hidden; ++row) copyCnnRow(*result, row, model, row);
  for (size_t i = 0; i < outputs.size(); ++i) copyCnnRow(*result, hidden + i, model, hidden + outputs[i]);
  return result;
}

template <typename Model>
RecordPtr<Model> prune(const Model& model, const Names& oldNames, const Names& newNames) {
  if (model.lsize[2] != oldNames.stateCount) return nullptr;
  if (const auto outputs = namesKeptOutputs(oldNames, newNames)) return withOutputs(model, *outputs);
  combine_messages::categoryNotFound();
  return nullptr;
}

}  // namespace

RecordPtr<CnnC> cnnDupClasses(const CnnC& model) { return withOutputs(model, unitRun(0, model.lsize[2], 2)); }
RecordPtr<CnnC> cnnLowerClasses(const CnnC& model) { return withOutputs(model, unitRun(0, model.lsize[2] / 2)); }

RecordPtr<CnnC> cnnUpperClasses(const CnnC& model) {
  const size_t half = model.lsize[2] / 2;
  return withOutputs(model, unitRun(half, half));
}

RecordPtr<CnnC> cnnPrune(const CnnC& model, const Names& oldNames, const Names& newNames) {
  return prune(model, oldNames, newNames);
}

RecordPtr<InnC> innPrune(const InnC& model, const Names& oldNames, const Names& newNames) {
  return prune(model, oldNames, newNames);
}

}  // namespace vrn
