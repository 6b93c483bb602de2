#include "nn/convert/dnn_convert.h"

#include <cmath>

#include "dsp/fixed/random.h"
#include "nn/convert/model_builder.h"

namespace vrn {
namespace {

Owned<DnnNet> convertModel(const DnnC& model, DnnNetKind kind) {
  if (kind == NNAM_S08) return dnnInit(dnnCloneC(model));
  if (kind == NNAM_F32) return dnnInit(dnnCToF(model));
  if (kind == NNAM_S16) return dnnInit(dnnCToS(model));
  if (kind == NNAM_S08_ALIGNED) return dnnInit(dnnCToAlignedC(model, 0));
  return nullptr;
}

Owned<DnnNet> convertThroughChar(RecordPtr<DnnC> model, DnnNetKind kind) {
  if (kind == NNAM_S08) return dnnInit(std::move(model));
  return model ? convertModel(*model, kind) : nullptr;
}

Owned<DnnNet> convertModel(const DnnF& model, DnnNetKind kind) {
  if (kind == NNAM_F32) return dnnInit(dnnCloneF(model));
  if (kind == NNAM_S16) return dnnInit(dnnFToS(model));
  if (kind == NNAM_S04) return dnnInit(dnnFToN2(model));
  return convertThroughChar(dnnFToC(model), kind);
}

Owned<DnnNet> convertModel(const DnnS& model, DnnNetKind kind) {
  if (kind == NNAM_S16) return dnnInit(dnnCloneS(model));
  if (kind == NNAM_F32) return dnnInit(dnnSToF(model));
  return convertThroughChar(dnnSToC(model), kind);
}

Owned<DnnNet> convertModel(const DnnAlignedC& model, DnnNetKind kind) {
  if (kind == NNAM_S08_ALIGNED) return dnnInit(dnnCloneAlignedC(model));
  return convertThroughChar(dnnAlignedCToC(model), kind);
}

Owned<DnnNet> convertModel(const DnnN2& model, DnnNetKind kind) {
  return kind == NNAM_F32 ? dnnInit(dnnN2ToF(model)) : nullptr;
}

Owned<DnnNet> convertModel(const DnnMbF& model, DnnNetKind kind) {
  return kind == NNAM_MB_S08 ? dnnInit(dnnMbFToMbC(model)) : nullptr;
}

Owned<DnnNet> convertModel(const DnnMbC&, DnnNetKind) { return nullptr; }

// In an array whose `rows` rows of `width` elements start at `first`, puts copies of the rows `units` behind them.
void insertRowCopies(auto*& array, auto& count, size_t first, size_t rows, size_t width,
                     std::span<const uint16_t> units) {
  const size_t oldCount = count;
  const auto elements = resizeArray(array, count, oldCount + units.size() * width);
  auto next = elements.begin() + first + rows * width;
  std::copy_backward(next, elements.begin() + oldCount, elements.end());
  for (const uint16_t unit : units) next = std::copy_n(elements.begin() + first + unit * width, width, next);
}

template <typename Model>
int appendOutputs(Model& model, std::span<const uint16_t> units) {
  const std::optional<DenseShape> shape = denseShape(model);
  if (!shape) return kDnnAppendFailed;
  if (units.empty()) return kDnnOk;
  if (shape->layerCount() < 2) return kDnnAppendFailed;

  const size_t last = shape->layerCount() - 1;
  const size_t outputs = shape->units(last);
  const size_t fanIn = shape->sizes[last - 1];
  if (std::ranges::max(units) >= outputs || shape->sizes[last] + units.size() > UINT16_MAX) return kDnnAppendFailed;
  if (model.nWeights + uint64_t{units.size()} * fanIn > UINT32_MAX) return kDnnAppendFailed;

  if constexpr (requires { model.scales; }) {
    if (model.nScales + units.size() > UINT16_MAX) return kDnnAppendFailed;
    insertRowCopies(model.scales, model.nScales, shape->rowsBefore(last), outputs, 1, units);
  }
  insertRowCopies(model.weights, model.nWeights, shape->weightsBefore(last), outputs, fanIn, units);
  model.layerSizes[last] += units.size();
  return kDnnOk;
}

template <typename Model>
Owned<DnnNet> appendToNet(Owned<DnnNet>& net, std::span<const uint16_t> units) {
  auto& model = const_cast<Model&>(*dnnGetC<Model>(*net));
  if (appendOutputs(model, units) != kDnnOk) return nullptr;
  RecordPtr<Model> owned = dnnDetachC<Model>(*net);
  net.reset();
  return owned ? dnnInit(std::move(owned)) : dnnInit(model);
}

void drawWeights(const DenseShape& shape, int32_t seed, float* weights) {
  constexpr double kSpread = 3;
  const Owned<RandomGenerator> random = randCreate(seed);
  forEachRow(shape, shape, [&](const RowPair& row) {
    const double divisor = std::sqrt(static_cast<double>(row.length)) / kSpread;
    std::generate_n(weights + row.to, row.length,
                    [&] { return static_cast<float>((2.0 * randNext(*random) / kRandomModulus - 1) / divisor); });
  });
}

}  // namespace

Owned<DnnNet> dnnClone(const DnnNet& net) { return dnnConvert(net, net.kind()); }

Owned<DnnNet> dnnConvert(const DnnNet& net, DnnNetKind kind) {
  return net.visitModel([=](const auto& model) { return convertModel(model, kind); });
}

int dnnAppendOutputsC(DnnC& model, std::span<const uint16_t> units) { return appendOutputs(model, units); }
int dnnAppendOutputsF(DnnF& model, std::span<const uint16_t> units) { return appendOutputs(model, units); }
int dnnAppendOutputsS(DnnS& model, std::span<const uint16_t> units) { return appendOutputs(model, units); }

Owned<DnnNet> dnnAppendOutputs(Owned<DnnNet>& net, std::span<const uint16_t> units) {
  if (!net || net->isView()) return nullptr;
  if (net->kind() == NNAM_S08) return appendToNet<DnnC>(net, units);
  if (net->kind() == NNAM_F32) return appendToNet<DnnF>(net, units);
  if (net->kind() == NNAM_S16) return appendToNet<DnnS>(net, units);
  return nullptr;
}

RecordPtr<DnnF> dnnCreateF(std::span<const uint32_t> sizes, std::span<const uint32_t> activations,
                           std::span<const uint32_t> biasFlags, int32_t seed, bool residual) {
  if (activations.size() != sizes.size() || biasFlags.size() != sizes.size()) return nullptr;

  Vector<uint16_t> layerSizes;
  Vector<uint8_t> layerTypes;
  for (size_t l = 0; l < sizes.size(); ++l) {
    if (sizes[l] == 0 || sizes[l] > UINT16_MAX || activations[l] > toInt(DnnActivation::Mean)) return nullptr;
    const uint8_t flags = (biasFlags[l] != 0 ? DnnLayerType::kBias : 0) | (residual ? DnnLayerType::kResidual : 0);
    layerSizes.push_back(static_cast<uint16_t>(sizes[l]));
    layerTypes.push_back(DnnLayerType::of(static_cast<DnnActivation>(activations[l]), flags).bits);
  }

  const DenseShape shape{layerSizes, layerTypes, layerSizes};
  RecordPtr<DnnF> model = newDenseModel<DnnF>(shape);
  if (model) drawWeights(shape, seed, model->weights);
  return model;
}

}  // namespace vrn
