// Element types in the C form: a record of five functions that take the element, and the private data that they keep
// in it. Inside the library an element type is a class (dataflow/element/element.h); this is the binding for code that
// registers a type as C does.
#pragma once

#include "dataflow/dataflow.h"

namespace vrn {

// All five are required.
struct ElementOps {
  // Once, when the element's settings exist: makes the private data.
  DataFlowRC (*vmtCreate)(Element& element);
  DataFlowRC (*vmtEvent)(Element& element, DataFlowEvent event);
  // Before the first run and after every invalidation: declares every named port.
  DataFlowRC (*vmtInit)(Element& element);
  DataFlowRC (*vmtPush)(Element& element, PortSpan inputs, PortSpan outputs);
  // Takes or refuses a written value, or answers a read request. `name` is local to the element, except that a
  // subscription gives the store key. A key that is not the element's is answered with SettingNotFound.
  DataFlowRC (*vmtSetting)(Element& element, const char* name, DataFlowSetting& setting);
};

// Answers as registerElementType does. The record is copied.
int dataFlowRegisterElement(ElementClass elementClass, const char* name, const char* description, const char* linkName,
                            std::span<const SettingRow> settings, const ElementOps& ops);

// The private data of an element of a type in the C form; null for any other element.
void* dataFlowGetPrivate(const Element& element);
void dataFlowSetPrivate(Element& element, RcPtr<void> data);

}  // namespace vrn
