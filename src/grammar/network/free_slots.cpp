/*
 * Hands out and takes back node slots, so that indices stay fixed while a network is rewritten. A
 * list is reserved first, slots are then taken and freed in any order, and graphCompactFree ends
 * the work by renumbering the nodes.
 */
#include "grammar/network/free_slots.h"

#include "grammar/network/annotations.h"

namespace vrn {
namespace {

grammarNode freeSlot() {
  grammarNode slot;
  slot.name = kNoName;
  return slot;
}

void addSlots(grammarGraph& graph, freeNodeList& list) {
  for (uint32_t i = 0; i < list.reserve; ++i) list.slots.push_back(graph.addNode(freeSlot()));
}

}  // namespace

freeNodeList graphReserveFreeNodes(grammarGraph& graph) {
  freeNodeList list;
  addSlots(graph, list);
  return list;
}

uint32_t graphTakeFreeNode(grammarGraph& graph, freeNodeList& list) {
  if (list.slots.empty()) {
    // With the default reserve, the first enlargement adds 20 slots to the initial 10, and the
    // next 40.
    list.reserve *= 2;
    addSlots(graph, list);
  }
  const uint32_t slot = list.slots.back();
  list.slots.pop_back();
  return slot;
}

void graphFreeNodesIf(grammarGraph& graph, freeNodeList& list, FunctionRef<bool(const grammarNode&)> doomed) {
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    if (isFreeSlot(graph.nodes[node]) || !doomed(graph.nodes[node])) continue;
    graph.nodes[node] = freeSlot();
    list.slots.push_back(node);
  }
  // Arcs are dropped only once all doomed nodes are free, so one sweep suffices for both sides.
  const auto isGone = [&](uint32_t arc) { return !isMarker(arc) && isFreeSlot(graph.nodes[arc]); };
  for (grammarNode& node : graph.nodes) {
    std::erase_if(node.succ, isGone);
    std::erase_if(node.pred, isGone);
  }
}

bool graphCompactFree(grammarGraph& graph, const freeNodeList& list, AnnotationArcs arcs) {
  // With holes 1 and 4 among five nodes, slot 4 is trimmed from the end and node 3 moves into
  // place 1, giving the order 0, 3, 2.
  Vector<uint32_t> order = identityOrder(graph.nodes.size());
  for (const uint32_t hole : list.slots) {
    while (!order.empty() && isFreeSlot(graph.nodes[order.back()])) order.pop_back();
    if (hole < order.size()) takeBySwap(order, hole);
  }
  graphSelectNodes(graph, order);

  const uint16_t mask = graphAnnotationMaskOf(graph);
  for (grammarNode& node : graph.nodes) {
    if (node.flags & mask) node.pred.clear();
  }
  if (arcs == AnnotationArcs::TwoSided) graphListAnnotationOwners(graph, mask);
  return !graph.nodes.empty();
}

}  // namespace vrn
