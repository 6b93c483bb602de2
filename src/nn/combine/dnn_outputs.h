// Deep nets with another choice of outputs, for the 8-bit, 16-bit and float kinds. A new net owns its model and keeps
// the extra values behind the rows. There is none for another kind (netFormUnsupported), or if a count would not fit
// its field (netCountTooLarge).
#pragma once

#include "nn/engine/dnn.h"
#include "speech/names.h"

namespace vrn {

// All outputs, and then all again: adaptation trains the two sets apart, and folds them afterwards.
StatusOr<Owned<DnnNet>> duplicateDnnOutputs(const DnnNet& net);

// The first and the second half. The last of an odd number of outputs is in neither.
StatusOr<Owned<DnnNet>> lowerDnnOutputs(const DnnNet& net);
StatusOr<Owned<DnnNet>> upperDnnOutputs(const DnnNet& net);

// The same, answering null.
inline Owned<DnnNet> dnnDupClasses(const DnnNet& net) { return duplicateDnnOutputs(net).valueOr(nullptr); }
inline Owned<DnnNet> dnnLowerClasses(const DnnNet& net) { return lowerDnnOutputs(net).valueOr(nullptr); }
inline Owned<DnnNet> dnnUpperClasses(const DnnNet& net) { return upperDnnOutputs(net).valueOr(nullptr); }

// Answers besides kDnnOk.
inline constexpr int kDnnRefused = -1;
inline constexpr int kDnnBadArgument = 1;
inline constexpr int kDnnSizeMismatch = 2;
inline constexpr int kDnnUnknownOutput = 3;

// The outputs that the states of `newNames` have in `oldNames`, the set of `net`. A failure leaves `result` alone.
int dnnPrune(const DnnNet* net, const Names* oldNames, const Names* newNames, Owned<DnnNet>& result);

// The listed outputs, which may repeat. A 4-bit net gives kDnnRefused.
int dnnSelectOutputs(const DnnNet* net, const Names* names, std::span<const uint16_t> outputs, Owned<DnnNet>& result);

// Cuts off, in place, the inputs whose mask byte is 0. kDnnRefused if the net does not own its model, or the mask has
// fewer bytes than the net has inputs.
int dnnZeroFeat(DnnNet& net, std::span<const uint8_t> mask);

}  // namespace vrn
