// Settings as one line of text: `key = value [key = value ...]`.
//
// A value is a number, a "quoted string" or a bare word, and must suit the setting's type. From the first pair that
// begins with '+' on, a key that is unknown is declared as a "meta-info" setting of the bin.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

// Follows the entry rule. The pairs before a failure stay written.
DataFlowRC dataFlowSetText(Element& element, const char* text);

}  // namespace vrn
