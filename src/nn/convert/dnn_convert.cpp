/*
 * Turns one deep net into another by choosing a convertModel overload from the source's model type
 * and then a branch from the target kind. Pairs without a direct route go through a packed 8-bit
 * model, which is converted once more unless it is already the target. Appending outputs works
 * differently: it edits the model in place and then builds a new net around it, keeping the
 * ownership it had. Random models are built from checked layer lists and filled row by row.
 */
#include "nn/convert/dnn_convert.h"

#include <cmath>

#include "dsp/fixed/random.h"
#include "nn/convert/aligned.h"
#include "nn/convert/model_builder.h"
#include "nn/convert/quantise.h"

namespace vrn {
namespace {

// A net that owns the model made, or why there is none.
template <typename Model>
StatusOr<Owned<DnnNet>> netOf(StatusOr<RecordPtr<Model>> made) {
  if (!made.ok()) return made.takeStatus();
  return makeDnnNet(*std::move(made));
}

// The last stage for sources that go through 8 bits, so a kind refused here is refused for them
// too.
StatusOr<Owned<DnnNet>> convertModel(const DnnC& model, DnnNetKind kind) {
  if (kind == NNAM_S08) return netOf(deepCopy(model));
  if (kind == NNAM_F32) return netOf(makeDnnF(model));
  if (kind == NNAM_S16) return netOf(makeDnnS(model));
  // Exponent 0 adds no padding: the rows stay packed and just the record type changes.
  if (kind == NNAM_S08_ALIGNED) return netOf(makeDnnAlignedC(model, 0));
  return netFormUnsupported();
}

// Takes the intermediate model by value, so that an 8-bit target can take it over without a second
// copy.
StatusOr<Owned<DnnNet>> convertThroughChar(StatusOr<RecordPtr<DnnC>> model, DnnNetKind kind) {
  if (!model.ok()) return model.takeStatus();
  if (kind == NNAM_S08) return makeDnnNet(*std::move(model));
  return convertModel(**model, kind);
}

StatusOr<Owned<DnnNet>> convertModel(const DnnF& model, DnnNetKind kind) {
  if (kind == NNAM_F32) return netOf(deepCopy(model));
  if (kind == NNAM_S16) return netOf(makeDnnS(model));
  if (kind == NNAM_S04) return netOf(makeDnnN2(model));
  // An aligned target is reached this way: the floats are quantised first and the packed rows are
  // then laid out. A weight that cannot be quantised fails here, before the kind is looked at.
  return convertThroughChar(makeDnnC(model), kind);
}

StatusOr<Owned<DnnNet>> convertModel(const DnnS& model, DnnNetKind kind) {
  if (kind == NNAM_S16) return netOf(deepCopy(model));
  if (kind == NNAM_F32) return netOf(makeDnnF(model));
  return convertThroughChar(makeDnnC(model), kind);
}

StatusOr<Owned<DnnNet>> convertModel(const DnnAlignedC& model, DnnNetKind kind) {
  if (kind == NNAM_S08_ALIGNED) return netOf(deepCopy(model));
  // Float and 16-bit targets need the padding removed first, as their conversions start from
  // packed rows.
  return convertThroughChar(makeDnnC(model), kind);
}

StatusOr<Owned<DnnNet>> convertModel(const DnnN2& model, DnnNetKind kind) {
  return kind == NNAM_F32 ? netOf(makeDnnF(model)) : netFormUnsupported();
}

StatusOr<Owned<DnnNet>> convertModel(const DnnMbF& model, DnnNetKind kind) {
  return kind == NNAM_MB_S08 ? netOf(makeDnnMbC(model)) : netFormUnsupported();
}

StatusOr<Owned<DnnNet>> convertModel(const DnnMbC&, DnnNetKind) { return netFormUnsupported(); }

// In an array whose `rows` rows of `width` elements start at `first`, puts copies of the rows `units` behind them.
void insertRowCopies(auto*& array, auto& count, size_t first, size_t rows, size_t width,
                     std::span<const uint16_t> units) {
  // resizeArray changes count, so the old length is kept to find the end of what must move.
  const size_t oldCount = count;
  const auto elements = resizeArray(array, count, oldCount + units.size() * width);
  auto next = elements.begin() + first + rows * width;
  // The tail moves towards the end over itself, so it is copied from its last element backwards.
  // With first 6, 2 rows of width 3 and one unit, elements from 12 on move to 15.
  std::copy_backward(next, elements.begin() + oldCount, elements.end());
  // The rows copied from lie before the gap and have not moved. Unit 1 in that example is read
  // from 9 to 11 and written at 12 to 14.
  for (const uint16_t unit : units) next = std::copy_n(elements.begin() + first + unit * width, width, next);
}

// Checks all limits before the first insertion, so a failure leaves the model as it was. An empty
// list succeeds, but still needs a sound model.
template <typename Model>
int appendOutputs(Model& model, std::span<const uint16_t> units) {
  const std::optional<DenseShape> shape = denseShape(model);
  if (!shape) return kDnnAppendFailed;
  if (units.empty()) return kDnnOk;
  // Rows run from one layer to the next, so a model with fewer than two layers has no output row
  // to copy.
  if (shape->layerCount() < 2) return kDnnAppendFailed;

  const size_t last = shape->layerCount() - 1;
  const size_t outputs = shape->units(last);
  const size_t fanIn = shape->sizes[last - 1];
  if (std::ranges::max(units) >= outputs || shape->sizes[last] + units.size() > UINT16_MAX) return kDnnAppendFailed;
  // The sum is taken in 64 bits because it can pass the 32-bit field: 65535 new units with a
  // fan-in of 65535 need 4294836225 weights, which leaves room for just 131070 existing ones.
  if (model.nWeights + uint64_t{units.size()} * fanIn > UINT32_MAX) return kDnnAppendFailed;

  if constexpr (requires { model.scales; }) {
    if (model.nScales + units.size() > UINT16_MAX) return kDnnAppendFailed;
    // There is one scale per row, so the same insertion serves with a width of 1 and offsets
    // counted in rows.
    insertRowCopies(model.scales, model.nScales, shape->rowsBefore(last), outputs, 1, units);
  }
  // The new rows go directly behind the old outputs, which pushes any extra values further back.
  insertRowCopies(model.weights, model.nWeights, shape->weightsBefore(last), outputs, fanIn, units);
  // The size changes last, because both insertions use offsets of the old layout.
  model.layerSizes[last] += units.size();
  return kDnnOk;
}

template <typename Model>
StatusOr<Owned<DnnNet>> appendToNet(Owned<DnnNet>& net, std::span<const uint16_t> units) {
  auto& model = const_cast<Model&>(*dnnGetC<Model>(*net));
  if (appendOutputs(model, units) != kDnnOk) return netOutputsNotAdded();
  // An owned model must be detached before the net is released, or it would go with it. For a
  // borrowed one the result is null, and the new net borrows the same model again.
  RecordPtr<Model> owned = dnnDetachC<Model>(*net);
  net.reset();
  return owned ? makeDnnNet(std::move(owned)) : makeDnnNet(model);
}

void drawWeights(const DenseShape& shape, int32_t seed, float* weights) {
  constexpr double kSpread = 3;
  const Owned<RandomGenerator> random = randCreate(seed);
  forEachRow(shape, shape, [&](const RowPair& row) {
    // A row of 9 inputs gives a divisor of 1 and weights within +-1; a row of 36 gives 2 and
    // weights within +-0.5.
    const double divisor = std::sqrt(static_cast<double>(row.length)) / kSpread;
    std::generate_n(weights + row.to, row.length,
                    [&] { return static_cast<float>((2.0 * randNext(*random) / kRandomModulus - 1) / divisor); });
  });
}

}  // namespace

StatusOr<Owned<DnnNet>> copyDnnNet(const DnnNet& net) { return convertDnnNet(net, net.kind()); }

StatusOr<Owned<DnnNet>> convertDnnNet(const DnnNet& net, DnnNetKind kind) {
  // The overload is picked by the type of the stored model, so a new model type needs a
  // convertModel of its own.
  return net.visitModel([=](const auto& model) { return convertModel(model, kind); });
}

int dnnAppendOutputsC(DnnC& model, std::span<const uint16_t> units) { return appendOutputs(model, units); }
int dnnAppendOutputsF(DnnF& model, std::span<const uint16_t> units) { return appendOutputs(model, units); }
int dnnAppendOutputsS(DnnS& model, std::span<const uint16_t> units) { return appendOutputs(model, units); }

StatusOr<Owned<DnnNet>> appendDnnOutputs(Owned<DnnNet>& net, std::span<const uint16_t> units) {
  if (!net) return DataFlowRC::InvalidArgument;
  if (net->isView()) return netFormUnsupported();
  if (net->kind() == NNAM_S08) return appendToNet<DnnC>(net, units);
  if (net->kind() == NNAM_F32) return appendToNet<DnnF>(net, units);
  if (net->kind() == NNAM_S16) return appendToNet<DnnS>(net, units);
  return netFormUnsupported();
}

StatusOr<RecordPtr<DnnF>> makeRandomDnnF(std::span<const uint32_t> sizes, std::span<const uint32_t> activations,
                                         std::span<const uint32_t> biasFlags, int32_t seed, bool residual) {
  if (activations.size() != sizes.size() || biasFlags.size() != sizes.size()) return DataFlowRC::InvalidArgument;

  Vector<uint16_t> layerSizes;
  Vector<uint8_t> layerTypes;
  for (size_t l = 0; l < sizes.size(); ++l) {
    if (sizes[l] == 0 || activations[l] > toInt(DnnActivation::Mean)) return DataFlowRC::InvalidArgument;
    if (sizes[l] > UINT16_MAX) return netCountTooLarge();
    // The residual flag is set on every layer alike, while the bias flag follows the list.
    const uint8_t flags = (biasFlags[l] != 0 ? DnnLayerType::kBias : 0) | (residual ? DnnLayerType::kResidual : 0);
    layerSizes.push_back(static_cast<uint16_t>(sizes[l]));
    layerTypes.push_back(DnnLayerType::of(static_cast<DnnActivation>(activations[l]), flags).bits);
  }

  // The sizes serve as strides too, so the rows lie without gaps.
  const DenseShape shape{layerSizes, layerTypes, layerSizes};
  StatusOr<RecordPtr<DnnF>> model = newDenseModel<DnnF>(shape);
  if (model.ok()) drawWeights(shape, seed, (*model)->weights);
  return model;
}

}  // namespace vrn
