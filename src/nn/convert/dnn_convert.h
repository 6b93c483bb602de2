// Making deep nets from others: copies, other kinds, more outputs; and a fresh one to train.
#pragma once

#include "nn/convert/aligned.h"
#include "nn/convert/quantise.h"
#include "nn/engine/dnn.h"

namespace vrn {

inline RecordPtr<DnnC> dnnCloneC(const DnnC& model) { return cloneRecord(model); }
inline RecordPtr<DnnF> dnnCloneF(const DnnF& model) { return cloneRecord(model); }
inline RecordPtr<DnnS> dnnCloneS(const DnnS& model) { return cloneRecord(model); }
inline RecordPtr<DnnAlignedC> dnnCloneAlignedC(const DnnAlignedC& model) { return cloneRecord(model); }

// A net that owns a copy of the model. The 4-bit and MatchboxNet kinds give netFormUnsupported.
StatusOr<Owned<DnnNet>> copyDnnNet(const DnnNet& net);

// A net of another kind, which owns its model. The 8-bit, 16-bit, aligned and float kinds convert into each other, the
// 4-bit kind only to and from float, and a MatchboxNet only from float to 8 bits. Anything else gives
// netFormUnsupported; a model that the target cannot hold fails as its conversion does.
StatusOr<Owned<DnnNet>> convertDnnNet(const DnnNet& net, DnnNetKind kind);

inline constexpr int kDnnAppendFailed = -1;

// Grows a heap model in place: its new outputs are copies of the outputs `units`. Answers kDnnOk; or, with the model
// unchanged, kDnnAppendFailed if it is not sound, a unit is no output, or a count would not fit its field.
int dnnAppendOutputsC(DnnC& model, std::span<const uint16_t> units);
int dnnAppendOutputsF(DnnF& model, std::span<const uint16_t> units);
int dnnAppendOutputsS(DnnS& model, std::span<const uint16_t> units);

// The same for the model of a net of those three kinds. On success `net` is released, and the result takes its place
// as the model's owner or borrower; a borrowed model must be on the heap and have no other net on it. On failure
// `net` stays: InvalidArgument for none, netFormUnsupported for a view or another kind, netOutputsNotAdded otherwise.
StatusOr<Owned<DnnNet>> appendDnnOutputs(Owned<DnnNet>& net, std::span<const uint16_t> units);

// A float model with weights drawn uniformly from +-3 / sqrt(fan-in). The three lists have an entry per layer, and the
// sizes include the bias units. InvalidArgument for lists of different lengths, a size of 0 or an unknown activation;
// netCountTooLarge for a size above 65535 or too many weights.
StatusOr<RecordPtr<DnnF>> makeRandomDnnF(std::span<const uint32_t> sizes, std::span<const uint32_t> activations,
                                         std::span<const uint32_t> biasFlags, int32_t seed, bool residual);

// The same, answering null.
inline Owned<DnnNet> dnnClone(const DnnNet& net) { return copyDnnNet(net).valueOr(nullptr); }
inline Owned<DnnNet> dnnConvert(const DnnNet& net, DnnNetKind kind) {
  return convertDnnNet(net, kind).valueOr(nullptr);
}
inline Owned<DnnNet> dnnAppendOutputs(Owned<DnnNet>& net, std::span<const uint16_t> units) {
  return appendDnnOutputs(net, units).valueOr(nullptr);
}
inline RecordPtr<DnnF> dnnCreateF(std::span<const uint32_t> sizes, std::span<const uint32_t> activations,
                                  std::span<const uint32_t> biasFlags, int32_t seed, bool residual) {
  return makeRandomDnnF(sizes, activations, biasFlags, seed, residual).valueOr(nullptr);
}

}  // namespace vrn
