/*
 * Marks nodes by walking the arcs, then frees those whose work word is not exactly the value
 * wanted; other passes choose nodes by flags or weight instead. The marks share the work words
 * with other users, so both pruning passes clear them first. Freeing by mark only fills the free
 * list, while the passes without a list parameter leave no free slots.
 */
#include "grammar/network/prune.h"

#include "grammar/network/annotations.h"

namespace vrn {
namespace {

// `side` picks the direction. A node can be pending several times; the test after it is popped
// drops the repeats, which also ends the walk in a loop.
void markAlong(grammarGraph& graph, uint32_t start, ArcList grammarNode::*side, uint32_t mark) {
  for (ArcList pending{start}; !pending.empty();) {
    const uint32_t index = pending.back();
    pending.pop_back();
    if (isMarker(index) || (graph.nodes[index].work & mark)) continue;
    grammarNode& node = graph.nodes[index];
    node.work |= mark;
    pending.insert(pending.end(), (node.*side).begin(), (node.*side).end());
  }
}

void markAnewFromEntries(grammarGraph& graph) {
  for (grammarNode& node : graph.nodes) node.work = 0;
  graphMarkFromEntries(graph);
}

}  // namespace

void graphMarkForward(grammarGraph& graph, uint32_t node) {
  markAlong(graph, node, &grammarNode::succ, kReachedFromEntry);
}

void graphMarkBackward(grammarGraph& graph, uint32_t node) { markAlong(graph, node, &grammarNode::pred, kReachesExit); }

void graphMarkFromEntries(grammarGraph& graph) {
  for (const uint32_t entry : graphEntryNodes(graph, 0, graph.nodeCount())) graphMarkForward(graph, entry);
}

void graphDropUnreachable(grammarGraph& graph, freeNodeList& list) {
  markAnewFromEntries(graph);
  graphFreeNodesIf(graph, list, [](const grammarNode& node) { return node.work != kReachedFromEntry; });
}

void graphPruneDead(grammarGraph& graph, freeNodeList& list) {
  constexpr uint32_t kLive = kReachedFromEntry | kReachesExit;
  markAnewFromEntries(graph);
  // This also marks nodes that no entry reaches, so a node is live only with both bits, 1 | 2 = 3.
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    if (graph.nodes[node].isExit()) graphMarkBackward(graph, node);
  }
  // The backward walk follows predecessor lists, and an annotation is in none of those on the way.
  // It would be left with 1 and be freed, so each live node passes 3 on to its annotations.
  const uint16_t mask = graphAnnotationMaskOf(graph);
  for (const grammarNode& node : graph.nodes) {
    if (node.work != kLive) continue;
    for (const uint32_t to : node.succ) {
      if (!isMarker(to) && (graph.nodes[to].flags & mask)) graph.nodes[to].work = kLive;
    }
  }
  graphFreeNodesIf(graph, list, [](const grammarNode& node) { return node.work != kLive; });
  graphRebuildPool(graph);
}

void graphDropZeroWeightStates(grammarGraph& graph) {
  const auto hasWeight = [](const grammarNode& node) { return node.isState() && node.weight.back() > 0; };
  // Without this, a network in which all weights are 0 would lose all its states.
  if (std::ranges::none_of(graph.nodes, hasWeight)) return;
  freeNodeList list = graphReserveFreeNodes(graph);
  graphFreeNodesIf(graph, list, [](const grammarNode& node) { return node.isState() && node.weight.back() == 0; });
  graphCompactFree(graph, list);
  graphAnnotationsLast(graph);
}

void graphDropAnnotations(grammarGraph& graph, uint16_t kinds) {
  const auto doomed = [&](uint32_t arc) { return !isMarker(arc) && (graph.nodes[arc].flags & kinds); };
  for (grammarNode& node : graph.nodes) arcListSwapOutIf(node.succ, doomed);
  graphDeleteNodesIf(graph, doomed);
}

void graphStripPhoneAnnotations(grammarGraph& graph) {
  graphDropAnnotations(graph, GRM_NODE_PHONE);
  // The old offset means nothing in the rebuilt pool. With 12 bytes there the name becomes offset
  // 11, an empty text; with an empty pool it stays kNoName.
  graph.nameOffset = kNoName;
  graphRebuildPool(graph);
  // The terminator of the last text serves as the name.
  if (!graph.pool.bytes().empty()) graph.nameOffset = static_cast<uint32_t>(graph.pool.bytes().size() - 1);
}

}  // namespace vrn
