// Finding and cutting the cycles of a network without annotations.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

bool graphHasCycle(const grammarGraph& graph);

// Cuts cycles, short ones first and where possible at an arc that neither of its ends depends on. A cycle that no path
// enters or leaves stays. Returns the number of arcs removed.
size_t graphBreakCycles(grammarGraph& graph);

// Deletes nodes until each has a predecessor and a successor.
void graphDeleteLooseEnds(grammarGraph& graph);

}  // namespace vrn
