// What an element does with its ports besides being pushed. These report through the detail text, and neither test nor
// change the element's kept code.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

// Null, with a message, if the element has no such port.
DataFlowPort* dataFlowFindPort(Element& element, Direction direction, std::string_view name, size_t* index = nullptr);
DataFlowRC dataFlowFindPortEntry(Element& element, Direction direction, std::string_view name,
                                 const DataFlowPortEntry*& entry, size_t* index = nullptr);
DataFlowRC dataFlowGetPort(Element& element, Direction direction, std::string_view name, DataFlowPort*& port);

// `maxCount` is raised to `minCount`. A new element size for a connected port invalidates the bin.
DataFlowRC dataFlowDeclarePort(Element& element, Direction direction, std::string_view name, size_t elementSize,
                               size_t minCount, size_t maxCount);

// After dataFlowDeclarePort. An optional port must have a minimum count of 0.
DataFlowRC dataFlowSetPortFlags(Element& element, Direction direction, std::string_view name, PortFlags flags);

// Makes the port direct: its peer works on `data`, which is the element's, and which holds 0 or 1 elements now.
DataFlowRC dataFlowSetPortData(Element& element, Direction direction, std::string_view name, void* data, size_t count);

// Produces the one element of a direct output, during a push. A channel of the bin gets a copy.
void lendObject(Element& element, DataFlowPort& output, void* data);

// The element at the other end. The search leaves a bin through a channel that has the name of the port.
DataFlowRC dataFlowGetPeer(Element& element, Direction direction, std::string_view name, Element*& peer);

// How many elements have been read from the ring buffer behind the port.
DataFlowRC dataFlowGetPortReadCount(Element& element, Direction direction, std::string_view name, double& count);

// Drops what waits in the ring buffer behind the port.
DataFlowRC dataFlowClearPort(Element& element, Direction direction, std::string_view name);

// Write into the ring buffer behind the port, outside a push. The first writes all (zeros for null `data`) or, with
// BufferFull, nothing; the second writes as many as fit.
DataFlowRC dataFlowWritePort(Element& element, Direction direction, std::string_view name, const void* data,
                             size_t count);
DataFlowRC dataFlowWritePortZeros(Element& element, Direction direction, std::string_view name, size_t count,
                                  size_t& written);

}  // namespace vrn
