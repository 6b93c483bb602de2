/*
 * Finds and cuts the cycles of a network, and deletes nodes that are left without arcs on one
 * side. graphBreakCycles walks from each entry node, handing the best cut so far from one walk to
 * the next, removes that one arc, and starts again on the changed network. Cutting deletes no
 * node, so graphDeleteLooseEnds is a separate step.
 */
#include "grammar/network/cycles.h"

namespace vrn {
namespace {

struct Cut {
  uint32_t from = GRM_ENTRY;
  uint32_t to = GRM_EXIT;
  size_t cycleLength = SIZE_MAX;
};

// Empty if no node of the cycle has a second successor, as a cut must not leave its source without
// one. The fallback may leave its target without predecessors.
std::optional<Cut> chooseCut(const grammarGraph& graph, std::span<const uint32_t> cycle) {
  std::optional<Cut> fallback;
  for (size_t i = 0; i < cycle.size(); ++i) {
    const Cut cut{cycle[i], cycle[(i + 1) % cycle.size()], cycle.size()};
    if (graph.nodes[cut.from].succ.size() < 2) continue;
    if (graph.nodes[cut.to].pred.size() > 1) return cut;
    if (!fallback) fallback = cut;
  }
  return fallback;
}

// The cut for the first cycle, depth first from `start`, that is shorter than that of `best` and avoids its source.
Cut graphFindCycle(const grammarGraph& graph, uint32_t start, const Cut& best) {
  if (start == best.from) return best;
  Vector<bool> seen(graph.nodes.size());
  seen[start] = true;
  ArcList path{start};
  Vector<size_t> tried{0};
  while (!path.empty()) {
    const ArcList& succ = graph.nodes[path.back()].succ;
    if (tried.back() == succ.size()) {
      path.pop_back();
      tried.pop_back();
      continue;
    }
    const uint32_t next = succ[tried.back()++];
    if (isMarker(next) || next == best.from) continue;
    if (seen[next]) {
      // A node that was seen but has left the path gives an empty cycle, and so no cut.
      const std::span<const uint32_t> cycle(std::ranges::find(path, next), path.end());
      if (const auto cut = chooseCut(graph, cycle); cut && cut->cycleLength < best.cycleLength) return *cut;
    } else {
      seen[next] = true;
      path.push_back(next);
      tried.push_back(0);
    }
  }
  return best;
}

}  // namespace

bool graphHasCycle(const grammarGraph& graph) {
  Vector<size_t> waitingFor;
  ArcList placed;
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    // The entry marker is never placed, so a node that waited for it would never be placed either.
    waitingFor.push_back(graph.nodes[node].pred.size() - (graph.nodes[node].isEntry() ? 1 : 0));
    if (waitingFor.back() == 0) placed.push_back(node);
  }
  for (size_t next = 0; next < placed.size(); ++next) {
    for (const uint32_t to : graph.nodes[placed[next]].succ) {
      if (!isMarker(to) && --waitingFor[to] == 0) placed.push_back(to);
    }
  }
  return placed.size() != graph.nodes.size();
}

size_t graphBreakCycles(grammarGraph& graph) {
  for (size_t count = 0;; ++count) {
    Cut best;
    for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
      if (graph.nodes[node].isEntry()) best = graphFindCycle(graph, node, best);
    }
    if (isMarker(best.from)) return count;
    std::erase(graph.nodes[best.from].succ, best.to);
    std::erase(graph.nodes[best.to].pred, best.from);
  }
}

void graphDeleteLooseEnds(grammarGraph& graph) {
  // Deleting a node can strand its neighbours: in a chain whose last node has no successor, each
  // round removes one more.
  for (size_t before = 0; before != graph.nodes.size();) {
    before = graph.nodes.size();
    graphDeleteNodesIf(graph,
                       [&](uint32_t node) { return graph.nodes[node].succ.empty() || graph.nodes[node].pred.empty(); });
  }
}

}  // namespace vrn
