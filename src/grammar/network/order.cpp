#include "grammar/network/order.h"

namespace vrn {
namespace {

// The arcs among the first nodes of a network, in one direction.
using Adjacency = Vector<ArcList>;

// Finds nodes whose removal leaves no cycle. A node is tangled while it has both a tangled predecessor and a tangled
// successor; each head is the one whose removal frees the most, the first among equals.
class LoopBreaker {
 public:
  LoopBreaker(const Adjacency& succ, const Adjacency& pred) : succ_(succ), pred_(pred), tangled_(succ.size(), true) {
    for (const ArcList& arcs : succ) tangledSucc_.push_back(static_cast<uint32_t>(arcs.size()));
    for (const ArcList& arcs : pred) tangledPred_.push_back(static_cast<uint32_t>(arcs.size()));
  }

  Vector<uint32_t> chooseHeads(uint32_t candidateCount) {
    size_t remaining = tangled_.size();
    for (uint32_t node = 0; node < tangled_.size(); ++node) {
      if (tangled_[node] && (tangledSucc_[node] == 0 || tangledPred_[node] == 0)) remaining -= release(node);
    }
    Vector<uint32_t> heads;
    Vector<uint32_t> candidates = identityOrder(candidateCount);
    while (remaining != 0) {
      std::erase_if(candidates, [&](uint32_t node) { return !tangled_[node]; });
      heads.push_back(bestOf(candidates, remaining));
      remaining -= release(heads.back());
    }
    return heads;
  }

 private:
  uint32_t bestOf(std::span<const uint32_t> candidates, size_t remaining) {
    // A node that an earlier candidate frees cannot free more than that one did.
    Vector<bool> beaten(tangled_.size());
    uint32_t best = 0;
    size_t most = 0;
    for (const uint32_t candidate : candidates) {
      if (beaten[candidate]) continue;
      const size_t count = release(candidate);
      for (const uint32_t node : released_) beaten[node] = true;
      restore();
      if (count > most) best = candidate;
      most = std::max(most, count);
      if (most == remaining) break;
    }
    return best;
  }

  // Frees a node and all that follows from it. Returns how many.
  size_t release(uint32_t start) {
    released_.assign(1, start);
    tangled_[start] = false;
    const auto loosen = [&](uint32_t node, Vector<uint32_t>& counts) {
      if (--counts[node] != 0 || !tangled_[node]) return;
      tangled_[node] = false;
      released_.push_back(node);
    };
    for (size_t next = 0; next < released_.size(); ++next) {
      const uint32_t node = released_[next];
      for (const uint32_t to : succ_[node]) loosen(to, tangledPred_);
      for (const uint32_t from : pred_[node]) loosen(from, tangledSucc_);
    }
    return released_.size();
  }

  // Undoes the last release.
  void restore() {
    for (const uint32_t node : released_) {
      tangled_[node] = true;
      for (const uint32_t to : succ_[node]) ++tangledPred_[to];
      for (const uint32_t from : pred_[node]) ++tangledSucc_[from];
    }
  }

  const Adjacency& succ_;
  const Adjacency& pred_;
  Vector<bool> tangled_;
  Vector<uint32_t> tangledSucc_;
  Vector<uint32_t> tangledPred_;
  Vector<uint32_t> released_;
};

// The order is that of repeated sweeps over the nodes, each of which places those whose predecessors are all placed.
// A node's sweep follows from those of its predecessors, so one topological walk and a sort give the same result.
Vector<uint32_t> orderAfterHeads(Vector<uint32_t> heads, const Adjacency& succ, const Adjacency& pred) {
  Vector<bool> isHead(succ.size());
  for (const uint32_t head : heads) isHead[head] = true;

  Vector<uint32_t> waitingFor(succ.size());
  Vector<uint32_t> others;
  for (uint32_t node = 0; node < succ.size(); ++node) {
    waitingFor[node] = static_cast<uint32_t>(std::ranges::count_if(pred[node], [&](uint32_t p) { return !isHead[p]; }));
    if (!isHead[node] && waitingFor[node] == 0) others.push_back(node);
  }
  Vector<uint32_t> sweep(succ.size());
  for (size_t next = 0; next < others.size(); ++next) {
    const uint32_t node = others[next];
    for (const uint32_t to : succ[node]) {
      if (isHead[to]) continue;
      sweep[to] = std::max(sweep[to], sweep[node] + (node > to));
      if (--waitingFor[to] == 0) others.push_back(to);
    }
  }
  std::ranges::sort(others, {}, [&](uint32_t node) { return std::pair(sweep[node], node); });
  heads.insert(heads.end(), others.begin(), others.end());
  return heads;
}

}  // namespace

void graphOrderNodes(grammarGraph& graph, OrderMode mode) {
  const bool toLastPhone = mode == OrderMode::ToLastPhone || mode == OrderMode::ToLastPhoneEarlyHeads;
  const bool anyHead = mode == OrderMode::ToLastPhone || mode == OrderMode::ToLastPhoneOrLabel;

  uint32_t count = graph.nodeCount();
  while (count != 0 && !(graph.nodes[count - 1].flags & (toLastPhone ? GRM_NODE_PHONE : kNodeKindBits))) --count;
  if (count == 0) return;

  // Made from the predecessor lists alone, which leaves out the arcs to annotations.
  Adjacency succ(count);
  Adjacency pred(count);
  uint32_t candidateCount = anyHead ? count : 0;
  for (uint32_t node = 0; node < count; ++node) {
    graph.nodes[node].flags &= ~GRM_NODE_ORDER_MARK;
    for (const uint32_t from : graph.nodes[node].pred) {
      if (from >= count) continue;
      pred[node].push_back(from);
      succ[from].push_back(node);
      if (from >= node) candidateCount = std::max(candidateCount, node + 1);
    }
  }
  graphPermuteNodes(graph, orderAfterHeads(LoopBreaker(succ, pred).chooseHeads(candidateCount), succ, pred));
  graphSortArcs(graph);
}

void graphOrderWithLoopHeads(grammarGraph& graph) {
  const uint32_t count = graphCountBeforeLabels(graph);
  const auto isPlaced = [&](uint32_t node) { return node >= count || (graph.nodes[node].flags & GRM_NODE_ORDER_MARK); };
  Vector<uint32_t> order;
  const auto place = [&](uint32_t node) {
    graph.nodes[node].flags |= GRM_NODE_ORDER_MARK;
    order.push_back(node);
  };
  for (uint32_t node = count; node-- > 0;) {
    if (isPlaced(node)) place(node);
  }
  for (uint32_t lowest = 0; order.size() < count;) {
    while (isPlaced(lowest)) ++lowest;
    const size_t before = order.size();
    for (uint32_t node = lowest; node < count; ++node) {
      if (!isPlaced(node) && std::ranges::all_of(graph.nodes[node].pred, isPlaced)) place(node);
    }
    if (order.size() == before) place(lowest);
  }
  graphPermuteNodes(graph, order);
}

}  // namespace vrn
