/*
 * Makes nets from a model picked at run time or from a three-layer model, and drives them. The
 * pointer and kind forms dispatch to the typed dnnInit functions. A three-layer model is first
 * compared with its expected counts and turned into a view, which the finished net then keeps for
 * itself. The remaining functions read the net's model or call its evaluator.
 */
#include "nn/engine/dnn.h"

#include "nn/engine/cnn.h"

namespace vrn {
namespace {

// Records have no const arrays, but nothing writes through a view.
template <typename View>
View viewOf(const auto& model, std::span<const uint8_t> types) {
  // The layer count comes from the type table, so model.lsize must have an entry for each type in
  // it.
  return {.nLayers = static_cast<uint16_t>(types.size()),
          .nWeights = model.wsz,
          .layerSizes = const_cast<uint16_t*>(model.lsize),
          .layerTypes = const_cast<uint8_t*>(types.data()),
          .weights = model.weights};
}

}  // namespace

Owned<DnnNet> dnnInit(const DnnC* charModel, const DnnS* shortModel, const DnnF* floatModel) {
  if (charModel) return dnnInitC(*charModel);
  if (shortModel) return dnnInitS(*shortModel);
  return floatModel ? dnnInitF(*floatModel) : nullptr;
}

Owned<DnnNet> dnnInitKind(const void* model, DnnNetKind kind) {
  if (!model) return nullptr;
  // The pointer carries no type and the casts check nothing, so `kind` must name what the model
  // really is.
  switch (kind) {
    case NNAM_S08:
      return dnnInitC(*static_cast<const DnnC*>(model));
    case NNAM_F32:
      return dnnInitF(*static_cast<const DnnF*>(model));
    case NNAM_S16:
      return dnnInitS(*static_cast<const DnnS*>(model));
    case NNAM_S04:
      return dnnInitN2(*static_cast<const DnnN2*>(model));
    case NNAM_MB_S08:
      return dnnInitMbC(*static_cast<const DnnMbC*>(model));
    default:
      return nullptr;
  }
}

std::optional<DnnC> cnnCViewAsDnnC(const CnnC& model) {
  if (model.nScales != cnnRowCount(model)) return std::nullopt;
  auto view = viewOf<DnnC>(model, kCnnLayerTypes);
  view.nScales = model.nScales;
  view.scales = model.scales;
  return view;
}

// Stricter than denseShape, which lets the weight array go on with extra values: here the count
// must match exactly.
std::optional<DnnF> nnCViewAsDnnF(const NnC& model) {
  if (model.wsz != cnnWeightCount(model)) return std::nullopt;
  return viewOf<DnnF>(model, kNnLayerTypes);
}

template <typename Model>
StatusOr<Owned<DnnNet>> makeViewNet(const std::optional<Model>& view) {
  if (!view) return badDnnModel();
  StatusOr<Owned<DnnNet>> net = makeDnnNet(*view);
  // makeDnnNet left model_ pointing at the caller's view, a temporary. The net takes a copy and
  // points model_ at that instead; since a DnnNet cannot be moved, the address stays good.
  if (net.ok()) (*net)->model_ = &(*net)->view_.template emplace<Model>(*view);
  return net;
}

StatusOr<Owned<DnnNet>> makeDnnNet(const CnnC& model) { return makeViewNet(cnnCViewAsDnnC(model)); }
StatusOr<Owned<DnnNet>> makeDnnNet(const NnC& model) { return makeViewNet(nnCViewAsDnnF(model)); }

Status dnnThink(DnnNet& net, DnnConstVector input, DnnVector output, std::span<const uint8_t> mask) {
  DnnEvaluator& evaluator = *net.evaluator_;
  // Relies on the order of DnnVectorType: inputs may have only the first two types, and a number
  // past the last one fails for outputs.
  const bool typesKnown = input.type <= DnnVectorType::Float && output.type <= DnnVectorType::FloatProbability;
  if (!typesKnown || (!mask.empty() && mask.size() < evaluator.outputCount())) [[unlikely]] {
    return {DataFlowRC::InvalidArgument, kDnnBadVector};
  }

  evaluator.setInput(input);
  // The pass runs even when no output is wanted; only writing it out is skipped.
  evaluator.run(mask.empty() ? nullptr : mask.data());
  if (output.data) evaluator.getOutput(output);
  return {};
}

FixedText<64> dnnThinkFailure(const Status& thought) {
  FixedText<64> text;
  text.format("dnnThink() failed with code %i", static_cast<int>(thought.detail()));
  return text;
}

// A model without layers may have a null layerSizes, so the count is tested before the array is
// read. With frames, a first layer of 40 and 50 frames give 2000.
uint32_t dnnGetNumInputs(const DnnNet& net) {
  return net.visitModel([](const auto& model) {
    uint32_t count = model.nLayers != 0 ? model.layerSizes[0] : 0;
    if constexpr (requires { model.frames; }) count *= model.frames;
    return count;
  });
}

uint32_t dnnGetNumOutputs(const DnnNet& net) { return static_cast<uint32_t>(net.evaluator_->outputCount()); }

std::span<const uint16_t> dnnGetLayerSizes(const DnnNet& net) {
  return net.visitModel([](const auto& model) { return arrayOf(model.layerSizes, model.nLayers); });
}

std::span<const uint8_t> dnnGetLayerTypes(const DnnNet& net) {
  return net.visitModel([](const auto& model) { return arrayOf(model.layerTypes, model.nLayers); });
}

uint32_t dnnMemSize(const DnnNet& net) { return saturate<uint32_t>(net.evaluator_->memorySize(sizeof net)); }

}  // namespace vrn
