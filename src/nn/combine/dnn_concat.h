// Joining two deep nets into one that computes the outputs of the first and then those of the second. The leading
// layers that they share run once; above those the two stacks stand side by side, with zero weights across.
//
// A shared-layer code says how many layers are shared, the input included: n of them are 1 << (n - 1), and 0 is like 1.
#pragma once

#include "nn/engine/dnn.h"

namespace vrn {

inline constexpr int kDnnIncompatible = -1;

// kDnnOk, with the code of the layers that are equal in the two nets; the output layer never counts. One net may be
// null. They must be of one kind (8-bit, 16-bit or float) and agree in depth, input layer and activations.
int dnnConcatCheck(const DnnNet* a, const DnnNet* b, uint16_t& sharedCode);

// Shared layers are taken from `a`, and extra values are dropped. With one net null, a copy of the other.
// netsIncompatible or netFormUnsupported if they cannot be joined, for some reasons with a message on standard output.
StatusOr<Owned<DnnNet>> joinDnnNets(const DnnNet* a, const DnnNet* b, uint16_t sharedCode);

// The same, answering null.
inline Owned<DnnNet> dnnConcat(const DnnNet* a, const DnnNet* b, uint16_t sharedCode) {
  return joinDnnNets(a, b, sharedCode).valueOr(nullptr);
}

}  // namespace vrn
