// Adding and removing nodes in bulk while every index stays valid.
//
// A removed node leaves an empty slot behind and a new one takes such a slot. At the end one compaction fills the holes
// with the last nodes. Until then the slots count as nodes of the network.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

inline bool isFreeSlot(const NodeFields& node) { return node.name == kNoName; }

struct freeNodeList {
  static constexpr uint32_t kFirstReserve = 10;

  Vector<uint32_t> slots;
  uint32_t reserve = kFirstReserve;  // How many slots were added last. Each enlargement doubles it.
};

freeNodeList graphReserveFreeNodes(grammarGraph& graph);

// The slot that was listed last. References to nodes do not outlast the call.
uint32_t graphTakeFreeNode(grammarGraph& graph, freeNodeList& list);

// Turns nodes into free slots, in index order, and drops the arcs to them.
void graphFreeNodesIf(grammarGraph& graph, freeNodeList& list, FunctionRef<bool(const grammarNode&)> doomed);

// Whether annotations are left knowing their predecessors, which other operations do not expect.
enum class AnnotationArcs : bool { OneSided, TwoSided };

// The list is void afterwards. False if no node remains.
bool graphCompactFree(grammarGraph& graph, const freeNodeList& list, AnnotationArcs arcs = AnnotationArcs::OneSided);

}  // namespace vrn
