// Conversion between a grammar network and the record in which models store it.
#pragma once

#include "core/container/record.h"
#include "core/records/grammar.h"
#include "grammar/network/graph.h"

namespace vrn {

RecordPtr<StoredGraph> graphToRecord(const grammarGraph& graph);

// Null if an arc or a text lies outside the record, or a node is both a phone and a label.
Owned<grammarGraph> graphFromRecord(const StoredGraph& record);

}  // namespace vrn
