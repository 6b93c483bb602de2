/*
 * Makes new three-layer nets that keep the whole hidden layer of a source but have another choice
 * of its outputs. The public functions differ in how they list the wanted output numbers, and
 * withOutputs builds the net from that list. Rows are copied with their scales, so nothing is
 * quantised again.
 */
#include "nn/combine/cnn_outputs.h"

#include "nn/combine/cnn_builder.h"
#include "nn/combine/messages.h"
#include "nn/combine/state_index.h"

namespace vrn {
namespace {

// The outputs are in range.
template <typename Model>
StatusOr<RecordPtr<Model>> withOutputs(const Model& model, std::span<const uint16_t> outputs) {
  if (!cnnIsSound(model)) return unsoundNetModel();
  const size_t hidden = model.lsize[1];
  StatusOr<RecordPtr<Model>> made = newCnnModel<Model>(model.lsize[0], hidden, outputs.size());
  if (!made.ok()) return made;
  Model& result = **made;
  copyCnnTables(result, model);
  for (size_t row = 0; row < hidden; ++row) copyCnnRow(result, row, model, row);
  // The list may repeat outputs: with 3 hidden units, {0, 1, 0, 1} fills rows 3-6 from source rows
  // 3, 4, 3, 4.
  for (size_t i = 0; i < outputs.size(); ++i) copyCnnRow(result, hidden + i, model, hidden + outputs[i]);
  return made;
}

template <typename Model>
StatusOr<RecordPtr<Model>> prune(const Model& model, const Names& oldNames, const Names& newNames) {
  // State numbers in `oldNames` serve as output numbers, so the counts must agree before the
  // lookup.
  if (model.lsize[2] != oldNames.stateCount) return namesNotOfNet();
  if (const auto outputs = namesKeptOutputs(oldNames, newNames)) return withOutputs(model, *outputs);
  combine_messages::categoryNotFound();
  return stateNotInNames();
}

}  // namespace

StatusOr<RecordPtr<CnnC>> duplicateCnnOutputs(const CnnC& model) {
  return withOutputs(model, unitRun(0, model.lsize[2], 2));
}

StatusOr<RecordPtr<CnnC>> lowerCnnOutputs(const CnnC& model) {
  return withOutputs(model, unitRun(0, model.lsize[2] / 2));
}

StatusOr<RecordPtr<CnnC>> upperCnnOutputs(const CnnC& model) {
  // Of 5 outputs the half is 2, so this takes outputs 2 and 3.
  const size_t half = model.lsize[2] / 2;
  return withOutputs(model, unitRun(half, half));
}

StatusOr<RecordPtr<CnnC>> pruneCnnC(const CnnC& model, const Names& oldNames, const Names& newNames) {
  return prune(model, oldNames, newNames);
}

StatusOr<RecordPtr<InnC>> pruneInnC(const InnC& model, const Names& oldNames, const Names& newNames) {
  return prune(model, oldNames, newNames);
}

}  // namespace vrn
