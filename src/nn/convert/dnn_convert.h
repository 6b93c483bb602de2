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

// A net that owns a copy of the model. Null for the 4-bit and MatchboxNet kinds.
Owned<DnnNet> dnnClone(const DnnNet& net);

// A net of another kind, which owns its model. The 8-bit, 16-bit, aligned and float kinds convert into each other, the
// 4-bit kind only to and from float, and a MatchboxNet only from float to 8 bits. Anything else gives null, as does a
// model that the target cannot hold.
Owned<DnnNet> dnnConvert(const DnnNet& net, DnnNetKind kind);

inline constexpr int kDnnAppendFailed = -1;

// Grows a heap model in place: its new outputs are copies of the outputs `units`. Answers kDnnOk; or, with the model
// unchanged, kDnnAppendFailed if it is not sound, a unit is no output, or a count would not fit its field.
int dnnAppendOutputsC(DnnC& model, std::span<const uint16_t> units);
int dnnAppendOutputsF(DnnF& model, std::span<const uint16_t> units);
int dnnAppendOutputsS(DnnS& model, std::span<const uint16_t> units);

// The same for the model of a net of those three kinds. On success `net` is released, and the result takes its place
// as the model's owner or borrower; a borrowed model must be on the heap and have no other net on it. On failure the
// result is null and `net` stays.
Owned<DnnNet> dnnAppendOutputs(Owned<DnnNet>& net, std::span<const uint16_t> units);

// A float model with weights drawn uniformly from +-3 / sqrt(fan-in). The three lists have an entry per layer, and the
// sizes include the bias units. Null for a size of 0 or above 65535, an unknown activation, or too many weights.
RecordPtr<DnnF> dnnCreateF(std::span<const uint32_t> sizes, std::span<const uint32_t> activations,
                           std::span<const uint32_t> biasFlags, int32_t seed, bool residual);

}  // namespace vrn
