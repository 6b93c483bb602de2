// Building a bin: its channels and connections, and whether it must be initialised before it runs.
// Each operation that needs a bin answers NotABin for another element.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

inline constexpr const char* kBinTypeName = "dataflow-bin";

// These two follow the entry rule. An end of a connection is an element of the bin, or the bin itself with one of its
// channels. A port takes one connection.
DataFlowRC dataFlowAddChannel(Element& bin, Direction direction, const char* name, const char* description);
DataFlowRC dataFlowConnect(Element& bin, Element& source, std::string_view sourcePort, Element& destination,
                           std::string_view destinationPort);

// Drops the element, with its connections.
DataFlowRC dataFlowRemoveElement(Element& bin, Element& element);

// Follows a dotted path of short names; the empty one is the bin. A miss is described only if `found` is given.
DataFlowRC dataFlowFindChild(Element& bin, std::string_view path, Element** found);

// Has the element's bin (a bin itself) initialised again before the next run. For a setting that changes ports.
void dataFlowInvalidate(Element& element);

// NotInitialized if the bin, or one inside it, is.
DataFlowRC dataFlowCheckInit(const Element& bin);
DataFlowRC dataFlowCheckInitOrLoading(const Element& bin);

// While a root is loading, touching a runtime or merge setting does not initialise it.
DataFlowRC dataFlowSetLoading(Element& bin, bool loading);

}  // namespace vrn
