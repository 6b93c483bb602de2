/*
 * Converts weights between float and fixed-point rows, each fixed-point row having a scale of its
 * own. Dense models are walked by forEachRow, which pairs a row's place in the old layout with
 * that in the new one; values behind the last row are carried over separately. The output
 * activation is switched along with the weight type. Conversions between 8 and 16 bits decode to
 * float and quantise again. A MatchboxNet takes its rows from matchboxGeometry instead, and its
 * arrays are padded to whole words.
 */
#include "nn/convert/quantise.h"

#include <bit>
#include <climits>

#include "nn/convert/model_builder.h"
#include "nn/convert/row_codec.h"
#include "nn/engine/matchbox_geometry.h"

namespace vrn {
namespace {

// Small targets read 4-bit rows, and the arrays of a MatchboxNet, eight bytes at a time.
constexpr size_t kWordBytes = 8;

// The element type of a model's weight array, which decides how its extra values are stored.
template <typename Model>
using WeightOf = std::remove_pointer_t<decltype(Model::weights)>;

// Elements of a weight array that one extra value takes.
template <typename Weight>
constexpr size_t kExtraWidth = std::is_same_v<Weight, uint8_t> ? sizeof(float) : 1;

template <typename Weight>
void encodeExtras(std::span<const float> extras, Weight* out) {
  for (const float extra : extras) {
    if constexpr (std::is_same_v<Weight, uint8_t>) {
      // A byte array keeps the exact bits of the float, lowest byte first: 1.0, with the bits
      // 0x3F800000, becomes 00, 00, 80, 3F.
      for (size_t byte = 0; byte < sizeof extra; ++byte) *out++ = std::bit_cast<uint32_t>(extra) >> (byte * CHAR_BIT);
    } else {
      *out++ = static_cast<Weight>(saturate32(extra));
    }
  }
}

template <typename Weight>
void decodeExtras(std::span<const Weight> extras, float* out) {
  if constexpr (std::is_same_v<Weight, uint8_t>) {
    for (size_t first = 0; first < extras.size(); first += sizeof(float)) {
      uint32_t bits = 0;
      // The second condition stops at the end of the array, so missing high bytes count as zero.
      // Six bytes give two floats, the second made from two bytes.
      for (size_t byte = 0; byte < sizeof bits && first + byte < extras.size(); ++byte) {
        bits |= uint32_t{extras[first + byte]} << (byte * CHAR_BIT);
      }
      *out++ = std::bit_cast<float>(bits);
    }
  } else {
    std::ranges::copy(extras, out);
  }
}

// Affects the last layer alone, and just when it has the activation `from`; otherwise the model
// stays as it is. The bits are changed through a reference into the model's own array.
void replaceOutputActivation(auto& model, DnnActivation from, DnnActivation to) {
  if (model.nLayers == 0) return;
  uint8_t& bits = model.layerTypes[model.nLayers - 1];
  if (const DnnLayerType type{bits}; type.activation() == from) bits = type.with(to).bits;
}

// `strides` are those of the new model, or empty for rows without gaps.
template <typename Model>
StatusOr<RecordPtr<Model>> quantise(const DnnF& source, std::span<const uint16_t> strides = {}) {
  const std::optional<DenseShape> from = denseShape(source);
  if (!from) return unsoundNetModel();
  const DenseShape to{from->sizes, from->types, strides.empty() ? from->sizes : strides};
  const std::span<const float> weights = arrayOf(source.weights, source.nWeights);
  // Whatever lies behind the rows counts as extras, and may be empty.
  const std::span<const float> extras = weights.subspan(from->weightCount());
  StatusOr<RecordPtr<Model>> made = newDenseModel<Model>(to, uint64_t{extras.size()} * kExtraWidth<WeightOf<Model>>);
  if (!made.ok()) return made;
  Model& model = **made;

  // The visitor cannot end the walk early, so a row without a scale gets 0 and clears the flag,
  // and the model is dropped after the walk.
  bool fits = true;
  forEachRow(*from, to, [&](const RowPair& row) {
    const std::optional<uint16_t> scale = quantiseRow(weights.subspan(row.from, row.length), model.weights + row.to);
    model.scales[row.index] = scale.value_or(0);
    fits = fits && scale;
  });
  if (!fits) return netWeightUnrepresentable();
  // The offset comes from the new layout, since with padded rows the extras start further back
  // than in the source.
  encodeExtras(extras, model.weights + to.weightCount());
  replaceOutputActivation(model, DnnActivation::Sigmoid, DnnActivation::LogSigmoid);
  return made;
}

// The reverse of quantise: rows lose their padding, and a log-sigmoid output becomes a sigmoid
// one.
template <typename Model>
StatusOr<RecordPtr<DnnF>> decode(const Model& source) {
  const std::optional<DenseShape> from = denseShape(source);
  if (!from) return unsoundNetModel();
  const DenseShape to = from->unpadded();
  const auto extras = arrayOf(source.weights, source.nWeights).subspan(from->weightCount());
  // Rounding up makes room for a last extra with too few bytes: 6 bytes at 4 per value ask for 2
  // floats, as many as decodeExtras writes.
  StatusOr<RecordPtr<DnnF>> made =
      newDenseModel<DnnF>(to, divideRoundingUp(extras.size(), kExtraWidth<WeightOf<Model>>));
  if (!made.ok()) return made;
  DnnF& model = **made;

  forEachRow(*from, to, [&](const RowPair& row) {
    decodeRow(source.weights + row.from, source.scales[row.index], {model.weights + row.to, row.length});
  });
  decodeExtras(extras, model.weights + to.weightCount());
  replaceOutputActivation(model, DnnActivation::LogSigmoid, DnnActivation::Sigmoid);
  return made;
}

// Goes through a temporary float model, so each row gets a newly chosen scale instead of a
// converted one.
template <typename Model>
StatusOr<RecordPtr<Model>> requantise(const auto& source) {
  StatusOr<RecordPtr<DnnF>> real = decode(source);
  if (!real.ok()) return real.takeStatus();
  StatusOr<RecordPtr<Model>> model = quantise<Model>(**real);
  // Decoding and quantising both rewrite the output activation, so a source whose output was
  // sigmoid would come out as log-sigmoid. Copying the types back keeps those of the source.
  if (model.ok()) std::copy_n(source.layerTypes, source.nLayers, (*model)->layerTypes);
  return model;
}

// Zeros of the padded lengths, but for the layers of `source`; netCountTooLarge if a count does not fit its field.
StatusOr<RecordPtr<DnnMbC>> newMatchboxModel(const DnnMbF& source, size_t rows) {
  // Layers are padded to a multiple of 8, and the 2-byte scales to a multiple of 4: 5 layers take
  // 8 entries, and 10 rows take 12 scales.
  const size_t layers = roundUpToMultiple<size_t>(source.nLayers, kWordBytes);
  const size_t scales = roundUpToMultiple(rows, kWordBytes / sizeof(uint16_t));
  const uint64_t weights = roundUpToMultiple<uint64_t>(source.nWeights, kWordBytes);
  // The padded counts are at least as large as the real ones, so this check also covers the
  // narrowing of `rows` below.
  if (layers > UINT16_MAX || scales > UINT16_MAX || weights > UINT32_MAX) return netCountTooLarge();

  RecordPtr<DnnMbC> model = newRecord<DnnMbC>();
  model->nLayers = source.nLayers;
  model->frames = source.frames;
  model->nWeights = source.nWeights;
  model->nScales = static_cast<uint16_t>(rows);
  allocateArray(model->weights, model->paddedWeights, weights);
  allocateArray(model->scales, model->paddedScales, scales);
  // The four layer arrays share one padded length, which each call sets to the same value. Entries
  // behind the real layers stay zero.
  const auto copyPadded = [&](const auto* from, auto*& to) {
    std::copy_n(from, source.nLayers, allocateArray(to, model->paddedLayers, layers).begin());
  };
  copyPadded(source.layerSizes, model->layerSizes);
  copyPadded(source.layerTypes, model->layerTypes);
  copyPadded(source.kernelWidth, model->kernelWidth);
  copyPadded(source.source, model->source);
  return model;
}

// An add layer of the char kind takes the layer before it as its second operand, whatever the model says.
bool putPreviousLayerSecond(const DnnGeometry& layer, size_t index, uint32_t& sources) {
  // Other steps, and additions already in the required order, keep their sources.
  if (layer.step != MatchboxStep::Add || layer.secondSource == index - 1) return true;
  // A sum does not depend on the order of its operands, so a previous layer in first place can be
  // moved to second. For layer 5, sources 4 and 2 are exchanged, while 3 and 2 are refused because
  // neither is layer 4.
  sources = std::rotl(sources, kSecondSourceShift);
  return layer.source == index - 1;
}

}  // namespace

StatusOr<RecordPtr<DnnC>> makeDnnC(const DnnF& model) { return quantise<DnnC>(model); }
StatusOr<RecordPtr<DnnS>> makeDnnS(const DnnF& model) { return quantise<DnnS>(model); }

StatusOr<RecordPtr<DnnN2>> makeDnnN2(const DnnF& model) {
  const std::optional<DenseShape> shape = denseShape(model);
  // The layer count is checked as well, because the loop below leaves out the last entry and would
  // wrap around on an empty list.
  if (!shape || shape->layerCount() == 0) return unsoundNetModel();
  if (shape->type(0).activation() != DnnActivation::Linear) return netFormUnsupported();

  // No row reads the last layer, whose entry is left as its size.
  Vector<uint16_t> rowBytes(shape->sizes.begin(), shape->sizes.end());
  for (uint16_t& stride : std::span(rowBytes).first(rowBytes.size() - 1)) {
    // Two weights share a byte, so 16 weights fill a word of 8 bytes. 20 weights need 10 bytes and
    // take 16; the largest size, 65535, takes 32768, which still fits the field.
    stride = static_cast<uint16_t>(divideRoundingUp<size_t>(stride, 2 * kWordBytes) * kWordBytes);
  }
  return quantise<DnnN2>(model, rowBytes);
}

StatusOr<RecordPtr<DnnF>> makeDnnF(const DnnC& model) { return decode(model); }
StatusOr<RecordPtr<DnnF>> makeDnnF(const DnnS& model) { return decode(model); }
StatusOr<RecordPtr<DnnF>> makeDnnF(const DnnN2& model) { return decode(model); }

StatusOr<RecordPtr<DnnS>> makeDnnS(const DnnC& model) { return requantise<DnnS>(model); }
StatusOr<RecordPtr<DnnC>> makeDnnC(const DnnS& model) { return requantise<DnnC>(model); }

// Unlike quantise, this leaves the layer types as they are and takes the rows from the geometry,
// one directly behind the other.
StatusOr<RecordPtr<DnnMbC>> makeDnnMbC(const DnnMbF& model) {
  const Vector<DnnGeometry> layers = matchboxGeometry(model);
  if (layers.empty()) return unsoundNetModel();
  // The last layer's first row plus its own rows gives the number of rows in the whole net, and so
  // of scales.
  StatusOr<RecordPtr<DnnMbC>> made = newMatchboxModel(model, layers.back().firstRow + layers.back().rows);
  if (!made.ok()) return made;
  DnnMbC& result = **made;

  const std::span<const float> weights = arrayOf(model.weights, model.nWeights);
  // Runs on across layers and serves both arrays, because rows have the same offsets in source and
  // result.
  size_t next = 0;
  for (size_t l = 0; l < layers.size(); ++l) {
    const DnnGeometry& layer = layers[l];
    if (!putPreviousLayerSecond(layer, l, result.source[l])) return netFormUnsupported();
    for (size_t row = 0; row < layer.rows; ++row, next += layer.columns) {
      const std::optional<uint16_t> scale = quantiseRow(weights.subspan(next, layer.columns), result.weights + next);
      if (!scale) return netWeightUnrepresentable();
      result.scales[layer.firstRow + row] = *scale;
    }
  }
  // After the loop `next` is the number of weights in rows, so the rest of the source is the
  // extras.
  encodeExtras(weights.subspan(next), result.weights + next);
  return made;
}

}  // namespace vrn
