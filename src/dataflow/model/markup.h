// Notes that elements leave for the C source of a compiled-in model. The root's "source:markup" holds them.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

inline constexpr const char* kSourceMarkupSetting = "source:markup";

// Text for the head of the source.
DataFlowRC dataFlowAppendMarkup(DataFlow& element, std::string_view text);

// Text for the definition of the array at `address`, in place of an earlier one.
DataFlowRC dataFlowSetObjectMarkup(DataFlow& element, const void* address, std::string_view text);

}  // namespace vrn
