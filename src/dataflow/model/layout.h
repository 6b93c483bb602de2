// Texts in which a tree describes itself. The first two are reached through dataFlowSave.
#pragma once

#include "core/stream/byte_stream.h"
#include "dataflow/element/instance.h"

namespace vrn {

// For graphviz `dot`: a cluster for each bin, a table of ports for each element and an edge for each connection. Once
// the tree is initialised edges are solid, with a dot for a ring of data and a box for one of objects.
DataFlowRC writeLayout(Element& bin, ByteStream& stream);

// C source of vrnNewSubset, which registers only the element types that the root's "model:ids" has recorded.
DataFlowRC writeCustomInit(Element& bin, ByteStream& stream);

// Prints the tables of a bin, and of those inside it, to standard output. For debugging.
DataFlowRC dataFlowDumpBin(Element& bin);

}  // namespace vrn
