// How the elements that run a deep net make it, and what they do to its model when a task is optimised.
#pragma once

#include "dataflow/element/instance.h"
#include "nn/engine/dnn.h"

namespace vrn {

// A net that borrows the object's model, which must be sound and have weights of 8 or 4 bits.
StatusOr<Owned<DnnNet>> makeCharNet(const CntrObj& config);

// Stores the first model that is not null as the element's "config", with its rows aligned to eight bytes. Changes
// nothing if there is no model, if it has that alignment already, or if it is too large for it.
Status dataFlowSetDnnConfig(Element& element, const DnnC* model, const DnnAlignedC* alignedModel);

// Has generated C define the alignment macro, and apply it to the arrays of `model` unless that is null.
Status markDnnAlignment(Element& element, const DnnAlignedC* model);

}  // namespace vrn
