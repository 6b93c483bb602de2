// Putting networks in the place of nodes, and taking nodes out of paths.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

// Replaces, all at once, each node for which `parts` has a network: that network's nodes take its place in the node
// order, the arcs into it lead to their entries and those out of it leave their exits. A self-loop thus leads from the
// exits back to the entries. Arc lists end up sorted.
// False, with nothing changed, if a part is empty or the result would exceed kMaxGraphFootprint.
bool graphReplaceNodes(grammarGraph& graph, std::span<const grammarGraph* const> parts);

// The same for one node. Returns how many stand in its place, or -1.
int graphReplaceNode(grammarGraph& graph, uint32_t node, Owned<grammarGraph> part);

// Links each predecessor of a node to each of its successors, and leaves the node without arcs.
void graphBridgeNode(grammarGraph& graph, uint32_t node);

// Bridges the node and deletes it.
void graphRemoveNode(grammarGraph& graph, uint32_t node);

// Appends a null node without arcs and returns its index.
uint32_t graphAddNullNode(grammarGraph& graph);

// Lets the network accept the empty path, through a new null node.
void graphMakeOptional(grammarGraph& graph);

}  // namespace vrn
