// Joins two networks of phones, or two of states, into one in which the paths that begin alike share their beginning.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

// The flags by which a node of the result tells from which of the two it, its label and its exit come.
inline constexpr uint16_t GRM_NODE_FROM_A = 0x0010;
inline constexpr uint16_t GRM_NODE_FROM_B = 0x0020;
inline constexpr uint16_t GRM_NODE_LABEL_A = 0x0040;
inline constexpr uint16_t GRM_NODE_LABEL_B = 0x0080;
inline constexpr uint16_t GRM_NODE_EXIT_A = 0x0100;
inline constexpr uint16_t GRM_NODE_EXIT_B = 0x0200;

// The result has the paths of both, its labels at the end, and its loop heads marked for graphOrderWithLoopHeads. Where
// a shared node ends a further word in one network, its label becomes "(first|further)". Null if no node can be
// reached.
Owned<grammarGraph> graphCombine(Owned<grammarGraph> a, Owned<grammarGraph> b);

// Clears all flags but the kind of each node, which other operations need after a combination. Returns the node count.
uint32_t graphKeepKindBits(grammarGraph& graph);

// ---- The steps of a combination.

// Puts the label texts of `other` into the pool of `graph` and points its labels there. Returns the index that each of
// its nodes has once it is appended: for a label whose text `graph` has a label for, that one.
Vector<uint32_t> graphMergePools(grammarGraph& graph, grammarGraph& other);

// Marks the nodes of `graph` as A, and appends those of `other` as B.
void graphAppendNetwork(grammarGraph& graph, grammarGraph other);

// Whether two nodes have the same attributes and the same first label, or none.
bool graphSameNodeAndLabel(const grammarGraph& graph, uint32_t a, uint32_t b);

// The nodes from `first` on, with the arcs among them and their old indices as work words. Labels become blank states.
Owned<grammarGraph> graphExtractTail(const grammarGraph& graph, uint32_t first);

// Exchanges the first label and the last other node until the labels are at the end.
void graphLabelsToEnd(grammarGraph& graph);

}  // namespace vrn
