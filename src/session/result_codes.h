// Between the public result codes and those of the dataflow engine.
#pragma once

#include <optional>

#include "dataflow/element/codes.h"
#include "vrn.h"

namespace vrn {

VrnRC toPublicCode(DataFlowRC rc);

// Nothing for a code that only streams or sessions have.
std::optional<DataFlowRC> toDataFlowCode(VrnRC code);

}  // namespace vrn
