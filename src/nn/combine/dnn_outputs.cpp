#include "nn/combine/dnn_outputs.h"

#include "nn/combine/plain_kinds.h"
#include "nn/combine/state_index.h"
#include "nn/convert/model_builder.h"

namespace vrn {
namespace {

template <typename Model>
StatusOr<RecordPtr<Model>> modelWithOutputs(const Model& model, std::span<const uint16_t> outputs) {
  const std::optional<DenseShape> shape = denseShape(model);
  if (!shape) return unsoundNetModel();
  if (shape->layerCount() < 2) return netFormUnsupported();
  const DenseShape& from = *shape;
  const size_t last = from.layerCount() - 1;
  const size_t size = outputs.size() + from.type(last).hasBias();
  if (size > UINT16_MAX) return netCountTooLarge();

  Vector<uint16_t> sizes(from.sizes.begin(), from.sizes.end());
  sizes.back() = static_cast<uint16_t>(size);
  const std::span extraValues = arrayOf(model.weights, model.nWeights).subspan(from.weightCount());
  StatusOr<RecordPtr<Model>> made = newDenseModel<Model>({sizes, from.types, sizes}, extraValues.size());
  if (!made.ok()) return made;
  Model* result = made->get();

  const size_t fanIn = from.sizes[last - 1];
  const std::span rows = layerWeights(model, from, last);
  auto* weight = std::copy(model.weights, rows.data(), result->weights);
  for (const uint16_t output : outputs) weight = std::copy_n(&rows[output * fanIn], fanIn, weight);
  std::ranges::copy(extraValues, weight);

  if constexpr (requires { model.scales; }) {
    const std::span scales = layerScales(model, from, last);
    uint16_t* scale = std::copy(model.scales, scales.data(), result->scales);
    for (const uint16_t output : outputs) *scale++ = scales[output];
  }
  return made;
}

// The outputs are in range.
StatusOr<Owned<DnnNet>> withOutputs(const DnnNet& net, std::span<const uint16_t> outputs) {
  return visitPlainModel(net, StatusOr<Owned<DnnNet>>(netFormUnsupported()),
                         [&](const auto& model) -> StatusOr<Owned<DnnNet>> {
                           auto made = modelWithOutputs(model, outputs);
                           if (!made.ok()) return made.takeStatus();
                           return makeDnnNet(*std::move(made));
                         });
}

int handOut(StatusOr<Owned<DnnNet>> net, Owned<DnnNet>& result) {
  if (!net.ok()) return kDnnBadArgument;
  result = *std::move(net);
  return kDnnOk;
}

}  // namespace

StatusOr<Owned<DnnNet>> duplicateDnnOutputs(const DnnNet& net) {
  return withOutputs(net, unitRun(0, dnnGetNumOutputs(net), 2));
}

StatusOr<Owned<DnnNet>> lowerDnnOutputs(const DnnNet& net) {
  return withOutputs(net, unitRun(0, dnnGetNumOutputs(net) / 2));
}

StatusOr<Owned<DnnNet>> upperDnnOutputs(const DnnNet& net) {
  const size_t half = dnnGetNumOutputs(net) / 2;
  return withOutputs(net, unitRun(half, half));
}

int dnnPrune(const DnnNet* net, const Names* oldNames, const Names* newNames, Owned<DnnNet>& result) {
  if (!net || !oldNames || !newNames || net->kind() == NNAM_S08_ALIGNED || net->kind() == NNAM_S04) {
    return kDnnBadArgument;
  }
  if (oldNames->stateCount < newNames->stateCount || dnnGetNumOutputs(*net) != oldNames->stateCount) {
    return kDnnSizeMismatch;
  }
  const std::optional<Vector<uint16_t>> outputs = namesKeptOutputs(*oldNames, *newNames);
  return outputs ? handOut(withOutputs(*net, *outputs), result) : kDnnUnknownOutput;
}

int dnnSelectOutputs(const DnnNet* net, const Names* names, std::span<const uint16_t> outputs, Owned<DnnNet>& result) {
  if (!net || !names || net->kind() == NNAM_S08_ALIGNED) return kDnnBadArgument;
  if (net->kind() == NNAM_S04) return kDnnRefused;
  if (dnnGetNumOutputs(*net) != names->stateCount) return kDnnSizeMismatch;
  if (!outputs.empty() && std::ranges::max(outputs) >= names->stateCount) return kDnnUnknownOutput;
  return handOut(withOutputs(*net, outputs), result);
}

int dnnZeroFeat(DnnNet& net, std::span<const uint8_t> mask) {
  if (net.kind() == NNAM_S08_ALIGNED || !net.ownsModel()) return kDnnRefused;
  return visitPlainModel(net, kDnnRefused, [&](const auto& model) {
    if (mask.size() < net.inputCount()) return kDnnRefused;
    const DenseShape shape = *denseShape(model);
    for (size_t unit = 0; shape.layerCount() > 1 && unit < shape.units(1); ++unit) {
      for (size_t input = 0; input < shape.units(0); ++input) {
        if (mask[input] == 0) model.weights[unit * shape.sizes[0] + input] = 0;
      }
    }
    return kDnnOk;
  });
}

}  // namespace vrn
