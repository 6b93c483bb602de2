// Notes that elements leave for the C source of a compiled-in model. The root's "source:markup" holds them.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

inline constexpr const char* kSourceMarkupSetting = "source:markup";

// Text for the head of the source.
DataFlowRC dataFlowAppendMarkup(Element& element, std::string_view text);

// Text for the definition of the array at `address`, in place of an earlier one.
DataFlowRC dataFlowSetObjectMarkup(Element& element, const void* address, std::string_view text);

// The note for an array that must lie at a multiple of eight bytes, and what makes that note compile. However often
// the second is called, the head of a tree's source gets the definition once.
inline constexpr std::string_view kAlignedOn8Markup = "VRN_ALIGNED(8) ";
DataFlowRC defineAlignedMacro(Element& element);

}  // namespace vrn
