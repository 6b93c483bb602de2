/*
 * Derives the shape of each layer, and where its weights and scales begin, from a model's arrays.
 * geometryOf walks the layers in order with running totals of rows and weights, which serve as the
 * next layer's offsets. For each layer after the first, stepOf picks the kind and connect checks
 * it against the layers already placed. The totals are held against the array lengths at the end,
 * and any failure gives an empty result.
 */
#include "nn/engine/matchbox_geometry.h"

#include "nn/engine/dense_shape.h"

namespace vrn {
namespace {

// Of 10 layers, 0 to 7 have the model's frames, and 8 and 9 have one.
constexpr size_t kSingleFrameLayers = 2;
constexpr size_t kSmallestKernel = 2;

// Frames cost no weights, so a small file could ask for any amount of storage. Real nets stay below a hundredth of
// this.
constexpr uint64_t kMaxValues = uint64_t{1} << 26;

size_t addedLayer(const DnnMbF& model, size_t layer) { return secondSource(model.source[layer]); }
// Here the second summand is the layer just before, and the upper half of the source entry is not
// consulted. The caller passes no layer 0, so this cannot wrap.
size_t addedLayer(const DnnMbC&, size_t layer) { return layer - 1; }

MatchboxStep stepOf(DnnLayerType type, size_t kernelWidth) {
  // The activation decides first. Kernel width matters just for the rest, where 0 and 1 both mean
  // pointwise.
  if (type.activation() == DnnActivation::Add) return MatchboxStep::Add;
  if (type.activation() == DnnActivation::Mean) return MatchboxStep::Mean;
  return kernelWidth < kSmallestKernel ? MatchboxStep::Pointwise : MatchboxStep::Depthwise;
}

// Gives a layer its rows, and tells whether it fits its sources.
bool connect(DnnGeometry& layer, size_t kernelWidth, std::span<const DnnGeometry> earlier) {
  // The layer itself is not yet in `earlier`, so layer 3 can read 0 to 2 but not itself.
  if (layer.source >= earlier.size() || layer.secondSource >= earlier.size()) return false;
  const DnnGeometry& source = earlier[layer.source];
  const auto isSameBlock = [&](const DnnGeometry& other) {
    return other.size == layer.size && other.frames == layer.frames;
  };

  switch (layer.step) {
    case MatchboxStep::Pointwise:
      layer.rows = layer.size;
      layer.columns = source.size + 1;
      // The bias flag is required because the evaluator reads a bias weight at the end of each
      // pointwise row.
      return layer.type.hasBias() && source.frames == layer.frames;
    case MatchboxStep::Depthwise:
      layer.rows = layer.size;
      layer.columns = kernelWidth;
      // An odd width gives the kernel a centre. Channel c reads channel c of the source, so the
      // source needs at least as many.
      return kernelWidth % 2 != 0 && layer.size <= source.size;
    case MatchboxStep::Add:
      return isSameBlock(source) && isSameBlock(earlier[layer.secondSource]);
    default:
      return layer.size == source.size;
  }
}

template <typename Model>
Vector<DnnGeometry> geometryOf(const Model& model) {
  if (model.nLayers == 0 || !(model.layerSizes && model.layerTypes && model.kernelWidth && model.source)) return {};

  Vector<DnnGeometry> layers;
  layers.reserve(model.nLayers);
  size_t rows = 0;
  uint64_t weights = 0;
  uint64_t values = 0;
  for (size_t l = 0; l < model.nLayers; ++l) {
    // Fields not named here start at 0, so input, add and mean layers have no rows and claim
    // neither weights nor scales.
    DnnGeometry layer{.step = MatchboxStep::Input,
                      .type = {model.layerTypes[l]},
                      .size = model.layerSizes[l],
                      .frames = l + kSingleFrameLayers < model.nLayers ? model.frames : size_t{1},
                      .firstRow = rows,
                      .firstWeight = static_cast<size_t>(weights)};
    if (l > 0) {
      layer.step = stepOf(layer.type, model.kernelWidth[l]);
      layer.source = firstSource(model.source[l]);
      layer.secondSource = layer.step == MatchboxStep::Add ? addedLayer(model, l) : layer.source;
      if (!connect(layer, model.kernelWidth[l], layers)) return {};
    }
    rows += layer.rows;
    weights += uint64_t{layer.rows} * layer.columns;
    values += layer.blockSize();
    if (layer.size == 0) return {};
    layers.push_back(layer);
  }

  if (model.frames == 0 || values > kMaxValues || !arrayHolds(model.weights, model.nWeights, weights)) return {};
  if constexpr (requires { model.scales; }) {
    if (!arrayHolds(model.scales, model.nScales, rows)) return {};
  }
  return layers;
}

}  // namespace

Vector<DnnGeometry> matchboxGeometry(const DnnMbF& model) { return geometryOf(model); }
Vector<DnnGeometry> matchboxGeometry(const DnnMbC& model) { return geometryOf(model); }

}  // namespace vrn
