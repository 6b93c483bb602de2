/*
 * Replacement works in two phases. First each old node gets its place in the new numbering and the
 * size is added up, with the graph untouched; then the node list is built anew, in the same order,
 * with all arcs rewritten from those places. Bridging instead edits the neighbours' lists where
 * they are. Both keep the two sides of an arc in step: what one node gains as successor, the other
 * gains as predecessor.
 */
#include "grammar/network/splice.h"

namespace vrn {
namespace {

// Where the nodes that stand for an old one lie in the new network.
struct Placement {
  uint32_t first = 0;
  ArcList entries;
  ArcList exits;
};

// A node that is kept is its own only entry and exit. A part of 3 nodes put at 5, entered at its
// node 0 and left from its node 2, gives entries {5} and exits {7}.
Placement place(const grammarGraph* part, uint32_t first) {
  if (!part) return {first, {first}, {first}};
  Placement placement{first, {}, {}};
  for (uint32_t i = 0; i < part->nodeCount(); ++i) {
    if (part->nodes[i].isEntry()) placement.entries.push_back(first + i);
    if (part->nodes[i].isExit()) placement.exits.push_back(first + i);
  }
  return placement;
}

// Old arcs as arcs to the given ends of what now stands for their nodes.
ArcList translate(const ArcList& arcs, std::span<const Placement> placements, ArcList Placement::*ends) {
  // One arc becomes several if the part at its other end has several ends. Markers are no indices
  // into `placements` and pass through.
  ArcList translated;
  for (const uint32_t arc : arcs) {
    if (isMarker(arc)) {
      translated.push_back(arc);
    } else {
      const ArcList& nodes = placements[arc].*ends;
      translated.insert(translated.end(), nodes.begin(), nodes.end());
    }
  }
  return translated;
}

// The arcs of a part's node, moved to `first`, with `outer` in place of the marker.
ArcList embed(const ArcList& arcs, uint32_t first, const ArcList& outer) {
  // With `first` 5 and `outer` {9}, the successors {1, GRM_EXIT} become {6, 9}. If the old node
  // led to the exit itself, `outer` holds that marker and so keeps it.
  ArcList embedded;
  for (const uint32_t arc : arcs) {
    if (isMarker(arc)) {
      embedded.insert(embedded.end(), outer.begin(), outer.end());
    } else {
      embedded.push_back(first + arc);
    }
  }
  return embedded;
}

// Nothing if the result would be too large.
std::optional<Vector<Placement>> placeAll(const grammarGraph& graph, std::span<const grammarGraph* const> parts) {
  // `parts` needs an element for each node of the graph, null where the node stays, since the
  // placements are looked up by old index.
  Vector<Placement> placements;
  size_t footprint = 0;
  uint32_t next = 0;
  for (const grammarGraph* part : parts) {
    footprint += part ? graphFootprint(*part) : kNodeFootprint;
    if (footprint > kMaxGraphFootprint || (part && part->nodes.empty())) return std::nullopt;
    placements.push_back(place(part, next));
    next += part ? part->nodeCount() : 1;
  }
  for (uint32_t from = 0; from < graph.nodeCount(); ++from) {
    for (const uint32_t to : graph.nodes[from].succ) {
      // Each exit is linked to each entry, and each link stands in two lists: 2 exits and 3
      // entries make 12 list elements.
      if (!isMarker(to)) footprint += 2 * placements[from].exits.size() * placements[to].entries.size();
    }
    if (footprint > kMaxGraphFootprint) return std::nullopt;
  }
  return placements;
}

}  // namespace

bool graphReplaceNodes(grammarGraph& graph, std::span<const grammarGraph* const> parts) {
  const auto placements = placeAll(graph, parts);
  if (!placements) return false;

  // The old nodes are moved out whole, as their arcs still use the old numbering. Appending in the
  // order in which placeAll counted is what makes the new indices agree with the placements.
  const Vector<grammarNode> old = std::exchange(graph.nodes, {});
  for (size_t i = 0; i < old.size(); ++i) {
    ArcList succ = translate(old[i].succ, *placements, &Placement::entries);
    ArcList pred = translate(old[i].pred, *placements, &Placement::exits);
    if (!parts[i]) {
      grammarNode& kept = graph.nodes[graph.addNode(old[i])];
      kept.succ = std::move(succ);
      kept.pred = std::move(pred);
      continue;
    }
    for (const grammarNode& source : parts[i]->nodes) {
      grammarNode& node = graph.nodes[graph.addNode(source)];
      // A label's name refers to the pool of its own graph, so the text has to be entered in this
      // one. Names of other nodes are copied as they are.
      if (source.isLabel()) node.name = graph.pool.intern(parts[i]->textOf(source));
      node.succ = embed(source.succ, (*placements)[i].first, succ);
      node.pred = embed(source.pred, (*placements)[i].first, pred);
    }
  }
  graphSortArcs(graph);
  return true;
}

int graphReplaceNode(grammarGraph& graph, uint32_t node, Owned<grammarGraph> part) {
  if (!part || node >= graph.nodeCount()) return -1;
  Vector<const grammarGraph*> parts(graph.nodes.size());
  parts[node] = part.get();
  return graphReplaceNodes(graph, parts) ? static_cast<int>(part->nodeCount()) : -1;
}

void graphBridgeNode(grammarGraph& graph, uint32_t node) {
  ArcList pred = std::exchange(graph.nodes[node].pred, {});
  ArcList succ = std::exchange(graph.nodes[node].succ, {});
  // A self-loop must go first, or the neighbours would be linked to the node again.
  std::erase(pred, node);
  std::erase(succ, node);

  const auto bridge = [&](ArcList& list, const ArcList& beyond) {
    if (std::erase(list, node) == 0) return;  // An annotation has no predecessors, and gets none.
    // The sorted copy serves the search only; new arcs go to the end of the list itself. Bridging
    // 3, with successors {8, 9}, turns a predecessor's {3, 8} into {8, 9}, without a second 8.
    ArcList known = list;
    std::ranges::sort(known);
    for (const uint32_t arc : beyond) {
      if (!std::ranges::binary_search(known, arc)) list.push_back(arc);
    }
  };
  for (const uint32_t from : pred) {
    if (!isMarker(from)) bridge(graph.nodes[from].succ, succ);
  }
  for (const uint32_t to : succ) {
    if (!isMarker(to)) bridge(graph.nodes[to].pred, pred);
  }
}

void graphRemoveNode(grammarGraph& graph, uint32_t node) {
  // This has to come before the deletion, which takes away the index and the arcs that the links
  // are made from.
  graphBridgeNode(graph, node);
  graphDeleteNode(graph, node);
}

uint32_t graphAddNullNode(grammarGraph& graph) {
  const uint32_t node = graph.addLabel("");
  graph.nodes[node].flags |= GRM_NODE_NULL;
  return node;
}

void graphMakeOptional(grammarGraph& graph) {
  const uint32_t bypass = graphAddNullNode(graph);
  graphAddLink(graph, GRM_ENTRY, bypass);
  graphAddLink(graph, bypass, GRM_EXIT);
}

}  // namespace vrn
