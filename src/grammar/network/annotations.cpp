#include "grammar/network/annotations.h"

#include "grammar/network/free_slots.h"

namespace vrn {

uint16_t graphAnnotationMaskOf(const grammarGraph& graph) {
  // A state may carry the marks of a combination or an ordering.
  const auto isState = [](const grammarNode& node) { return !(node.flags & kNodeKindBits) && !isFreeSlot(node); };
  if (std::ranges::any_of(graph.nodes, isState)) return kNodeKindBits;
  return std::ranges::any_of(graph.nodes, &grammarNode::isPhone) ? GRM_NODE_LABEL : 0;
}

nodeToken graphNodeToken(const grammarGraph& graph, uint32_t node, uint16_t mask) {
  const grammarNode& source = graph.nodes[node];
  nodeToken token{.name = source.name,
                  .net = source.net,
                  .kind = static_cast<uint16_t>(source.flags & kNodeKindBits),
                  .attributes = source.attributes()};
  for (const uint32_t to : source.succ) {
    if (isMarker(to) || !(graph.nodes[to].flags & mask)) continue;
    (graph.nodes[to].isLabel() ? token.labelName : token.phoneName) = graph.nodes[to].name;
  }
  return token;
}

void graphListAnnotationOwners(grammarGraph& graph, uint16_t mask) {
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    for (const uint32_t to : graph.nodes[node].succ) {
      if (!isMarker(to) && (graph.nodes[to].flags & mask)) graph.nodes[to].pred.push_back(node);
    }
  }
}

void graphAttachAnnotations(grammarGraph& graph, uint16_t mask) {
  for (grammarNode& node : graph.nodes) {
    if (node.flags & mask) node.succ = {GRM_EXIT};
  }
  graphListAnnotationOwners(graph, mask);
}

void graphGatherAnnotations(grammarGraph& graph, uint16_t kind, uint32_t first, uint32_t count) {
  Vector<uint32_t> order = identityOrder(graph.nodes.size());
  uint32_t place = first;
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    if (!(graph.nodes[node].flags & kind)) continue;
    graph.nodes[node].succ.clear();
    graph.nodes[node].pred.clear();
    if (node >= first && node - first < count) continue;
    while (graph.nodes[place].flags & kind) ++place;
    std::swap(order[node], order[place++]);
  }
  graphSelectNodes(graph, order);
}

void graphAnnotationsLast(grammarGraph& graph) {
  const uint16_t mask = graphAnnotationMaskOf(graph);
  if (mask == 0) return;
  const auto countOf = [&](uint16_t kind) {
    return static_cast<uint32_t>(std::ranges::count_if(graph.nodes, [&](auto& node) { return node.flags & kind; }));
  };
  const uint32_t labels = countOf(GRM_NODE_LABEL);
  const uint32_t phones = countOf(mask) - labels;
  graphGatherAnnotations(graph, GRM_NODE_LABEL, graph.nodeCount() - phones - labels, labels);
  if (phones != 0) graphGatherAnnotations(graph, GRM_NODE_PHONE, graph.nodeCount() - phones, phones);
}

}  // namespace vrn
