// Building a bin: its channels and connections, and whether it must be initialised before it runs.
// Each operation that needs a bin answers NotABin for another element.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

inline constexpr const char* kBinTypeName = "dataflow-bin";

// These two follow the entry rule. An end of a connection is an element of the bin, or the bin itself with one of its
// channels. A port takes one connection.
DataFlowRC dataFlowAddChannel(DataFlow& bin, Direction direction, const char* name, const char* description);
DataFlowRC dataFlowConnect(DataFlow& bin, DataFlow& source, std::string_view sourcePort, DataFlow& destination,
                           std::string_view destinationPort);

// Drops the element, with its connections.
DataFlowRC dataFlowRemoveElement(DataFlow& bin, DataFlow& element);

// Follows a dotted path of short names; the empty one is the bin. A miss is described only if `found` is given.
DataFlowRC dataFlowFindChild(DataFlow& bin, std::string_view path, DataFlow** found);

// Has the element's bin (a bin itself) initialised again before the next run. For a setting that changes ports.
void dataFlowInvalidate(DataFlow& element);

// NotInitialized if the bin, or one inside it, is.
DataFlowRC dataFlowCheckInit(const DataFlow& bin);
DataFlowRC dataFlowCheckInitOrLoading(const DataFlow& bin);

// While a root is loading, touching a runtime or merge setting does not initialise it.
DataFlowRC dataFlowSetLoading(DataFlow& bin, bool loading);

}  // namespace vrn
