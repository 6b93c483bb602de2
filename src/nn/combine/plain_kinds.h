// The kinds of deep net whose rows can be rearranged: 8-bit, 16-bit and float. For use within this folder.
#pragma once

#include "nn/combine/messages.h"
#include "nn/engine/dnn.h"

namespace vrn {

constexpr bool isPlainKind(DnnNetKind kind) { return kind == NNAM_S08 || kind == NNAM_F32 || kind == NNAM_S16; }

// What `visit` makes of the net's model. For the other kinds `refusal`, with a complaint unless the net has 4 bits.
template <typename Result>
Result visitPlainModel(const DnnNet& net, Result refusal, auto visit) {
  if (const auto* model = dnnGetC<DnnC>(net)) return visit(*model);
  if (const auto* model = dnnGetC<DnnF>(net)) return visit(*model);
  if (const auto* model = dnnGetC<DnnS>(net)) return visit(*model);
  if (net.kind() != NNAM_S04) combine_messages::alignedKindNotSupported();
  return refusal;
}

// Those of one layer. A float model has no scales.
auto layerWeights(const auto& model, const DenseShape& shape, size_t layer) {
  return std::span(model.weights + shape.weightsBefore(layer), shape.units(layer) * shape.sizes[layer - 1]);
}

std::span<uint16_t> layerScales(const auto& model, const DenseShape& shape, size_t layer) {
  if constexpr (requires { model.scales; }) return {model.scales + shape.rowsBefore(layer), shape.units(layer)};
  return {};
}

}  // namespace vrn
