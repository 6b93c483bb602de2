// How alike two networks are.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

inline constexpr float kNoSimilarity = -1;

// The nodes that are neither phones nor labels.
uint32_t graphCountPathNodes(const grammarGraph& graph);

// How many states two networks can share at the beginnings and ends of their paths, as a part of the smaller one's.
// Annotations do not count. kNoSimilarity if either has no states, or no state can be reached.
float graphSimilarity(const grammarGraph& a, const grammarGraph& b);

// 0 if the networks differ only in the order of their nodes and arcs, and else 1. Nodes are compared by name or text,
// flags, net, garbage and prior.
int graphSameStructure(const grammarGraph& a, const grammarGraph& b);

}  // namespace vrn
