// Where an element finds the phoneme name set of its acoustic model.
#pragma once

#include "core/records/names.h"
#include "dataflow/element/setting_values.h"

namespace vrn {

// From the object setting `namesKey`, a name relative to the element. Fails, with a message, unless that is a name set.
DataFlowRC findNames(Element& element, const String& namesKey, RecordRef<Names>& names);

// The same; but with an empty key, from the "names" of the element that feeds the input `port`.
DataFlowRC findNames(Element& element, const String& namesKey, std::string_view port, RecordRef<Names>& names);

}  // namespace vrn
