/*
 * Merges nodes that are equal in one direction: looking back they are reached in the same way,
 * looking ahead the same follows them. Comparison decides this by walking their arc lists in step,
 * and NodeMerger joins nodes on that verdict. Absorbed nodes stay in place, emptied and with a
 * note of their survivor, so indices hold until finish() redirects the remaining arcs and deletes
 * them. Both rely on sorted arc lists: graphMergePhones sorts them itself, the other entry points
 * expect it, and finish() leaves them sorted.
 */
#include "grammar/network/merge.h"

namespace vrn {
namespace {

using NodePair = std::pair<uint32_t, uint32_t>;

const ArcList& sideOf(const grammarNode& node, MergeDirection direction) {
  return direction == MergeDirection::Back ? node.pred : node.succ;
}

// A depth-first walk over pairs of nodes. One unequal pair decides the whole, so a pair that is done is equal.
class Comparison {
 public:
  Comparison(const grammarGraph& graph, MergeDirection direction, uint32_t horizon)
      : graph_(graph), direction_(direction), horizon_(horizon) {}

  bool equal(uint32_t a, uint32_t b) {
    if (a == b) return true;
    if (!enter({a, b})) return false;
    while (!path_.empty()) {
      const auto [pair, position] = path_.back();
      const grammarNode& first = graph_.nodes[pair.first];
      if (position == sideOf(first, direction_).size()) {
        leave();
        continue;
      }
      ++path_.back().position;
      // Lists are matched by position, so they must be in the same order. enter() has made sure
      // that both have the same length.
      const NodePair next(sideOf(first, direction_)[position], sideOf(graph_.nodes[pair.second], direction_)[position]);
      // Looking ahead, coming back to the starting pair adds nothing new. Two phones that each
      // loop to themselves can therefore be equal ahead, but not back, where the guards catch the
      // loop.
      if (next.first == next.second || (!looksBack() && next == NodePair(a, b))) continue;
      if (looksBack() && !first.isLabel() && !graphSameFirstLabel(graph_, next.first, next.second)) return false;
      if (!done_.contains(next) && !enter(next)) return false;
    }
    return true;
  }

 private:
  struct Step {
    NodePair pair;
    size_t position;
  };

  bool looksBack() const { return direction_ == MergeDirection::Back; }

  // What may not be met again further down: either node when looking back, the pair when looking ahead.
  std::array<NodePair, 2> guardsOf(NodePair pair) const {
    if (!looksBack()) return {pair, pair};
    return {NodePair(pair.first, pair.first), NodePair(pair.second, pair.second)};
  }

  bool enter(NodePair pair) {
    // A marker opposite a node ends here, before it could be used as an index.
    if (pair.first >= horizon_ || pair.second >= horizon_) return false;
    const auto compared = [&](const grammarNode& n) {
      // Garbage, prior and durW are not compared, and absorb() keeps those of the survivor.
      return std::tuple(n.name, n.flags, n.net, n.minDur, n.maxDur, n.score, sideOf(n, direction_).size());
    };
    if (compared(graph_.nodes[pair.first]) != compared(graph_.nodes[pair.second])) return false;

    const std::array guards = guardsOf(pair);
    if (guarded_.contains(guards[0]) || guarded_.contains(guards[1])) return false;
    guarded_.insert(guards.begin(), guards.end());
    path_.push_back({pair, 0});
    return true;
  }

  void leave() {
    for (const NodePair& guard : guardsOf(path_.back().pair)) guarded_.erase(guard);
    done_.insert(path_.back().pair);
    path_.pop_back();
  }

  const grammarGraph& graph_;
  MergeDirection direction_;
  uint32_t horizon_;
  // A failed walk leaves its entries behind, so each comparison needs a new object.
  Vector<Step> path_;
  Set<NodePair> guarded_;
  Set<NodePair> done_;
};

// How many arcs on that side lie between each node and the nearest at which paths stop. Equal nodes agree in it.
Vector<uint32_t> distancesToEnd(const grammarGraph& graph, MergeDirection direction) {
  Vector<ArcList> reachedFrom(graph.nodes.size());
  Vector<uint32_t> distance(graph.nodes.size(), UINT32_MAX);
  Vector<uint32_t> queue;
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    const ArcList& arcs = sideOf(graph.nodes[node], direction);
    for (const uint32_t arc : arcs) {
      if (!isMarker(arc)) reachedFrom[arc].push_back(node);
    }
    if (arcs.empty() || std::ranges::any_of(arcs, isMarker)) {
      distance[node] = 0;
      queue.push_back(node);
    }
  }
  // Breadth first, so the first distance a node gets is its smallest. Looking ahead in a chain of
  // three, the last has 0 and the first 2.
  for (size_t next = 0; next < queue.size(); ++next) {
    for (const uint32_t node : reachedFrom[queue[next]]) {
      if (distance[node] != UINT32_MAX) continue;
      distance[node] = distance[queue[next]] + 1;
      queue.push_back(node);
    }
  }
  return distance;
}

void mergeEqualPhones(grammarGraph& graph, MergeDirection direction) {
  // Only phones of the same name and distance need to be compared.
  const Vector<uint32_t> distance = distancesToEnd(graph, direction);
  Map<NodePair, ArcList> alike;
  for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
    if (graph.nodes[node].isPhone()) alike[{graph.nodes[node].name, distance[node]}].push_back(node);
  }

  NodeMerger merger(graph);
  for (uint32_t keep = 0; keep < graph.nodeCount(); ++keep) {
    if (!graph.nodes[keep].isPhone() || merger.isGone(keep)) continue;
    for (const uint32_t drop : alike[{graph.nodes[keep].name, distance[keep]}]) {
      if (drop == keep || merger.isGone(drop)) continue;
      // Ahead, labels are among the arcs compared, so no separate check is made.
      if (direction == MergeDirection::Ahead) {
        // An earlier phone too: the merges since its turn may have made the two equal.
        if (graphNodesEqualAhead(graph, keep, drop)) merger.absorb(keep, drop);
      } else if (drop > keep && merger.canMerge(keep, drop, direction)) {
        graph.nodes[drop].work = 0;  // Work words add up only when looking ahead.
        merger.absorb(keep, drop);
      }
    }
  }
  merger.finish();
}

bool mergeOnce(grammarGraph& graph, uint32_t a, uint32_t b, MergeDirection direction) {
  NodeMerger merger(graph);
  const bool merged = merger.merge(a, b, direction);
  merger.finish();
  return merged;
}

}  // namespace

bool graphNodesEqualBack(const grammarGraph& graph, uint32_t a, uint32_t b) {
  return Comparison(graph, MergeDirection::Back, graph.nodeCount()).equal(a, b);
}

bool graphNodesEqualAhead(const grammarGraph& graph, uint32_t a, uint32_t b) {
  return Comparison(graph, MergeDirection::Ahead, graph.nodeCount()).equal(a, b);
}

bool graphSameFirstLabel(const grammarGraph& graph, uint32_t a, uint32_t b) {
  // Labels are compared as nodes, not by text, and two nodes without any agree.
  return a == b || isMarker(a) || isMarker(b) || graph.firstLabelAfter(a) == graph.firstLabelAfter(b);
}

NodeMerger::NodeMerger(grammarGraph& graph)
    : graph_(graph), mergedInto_(identityOrder(graph.nodes.size())), horizon_(graph.nodeCount()) {}

// A survivor can be absorbed in its turn, so the notes form a chain: after 5 went into 3 and 3
// into 1, 5 leads to 1.
uint32_t NodeMerger::survivorOf(uint32_t node) const {
  while (isGone(node)) node = mergedInto_[node];
  return node;
}

bool NodeMerger::canMerge(uint32_t a, uint32_t b, MergeDirection direction) const {
  // The walk back checks the labels of predecessors, but not those of the two nodes themselves.
  return a != b && Comparison(graph_, direction, horizon_).equal(a, b) && graphSameFirstLabel(graph_, a, b);
}

void NodeMerger::absorb(uint32_t keep, uint32_t drop) {
  const auto takeOver = [&](ArcList grammarNode::*side, ArcList grammarNode::*otherSide) {
    for (const uint32_t arc : std::exchange(graph_.nodes[drop].*side, {})) {
      arcListInsertSortedUnique(graph_.nodes[keep].*side, arc == drop ? keep : arc);
      if (isMarker(arc) || arc == drop) continue;
      ArcList& back = graph_.nodes[arc].*otherSide;
      // Only a list that knew `drop` learns of `keep`, so annotations stay one-sided.
      if (arcListRemoveSorted(back, drop)) arcListInsertSortedUnique(back, keep);
    }
  };
  takeOver(&grammarNode::succ, &grammarNode::pred);
  takeOver(&grammarNode::pred, &grammarNode::succ);
  graph_.nodes[keep].work += graph_.nodes[drop].work;
  mergedInto_[drop] = keep;
}

bool NodeMerger::mergeOneNeighbour(uint32_t a, uint32_t b, MergeDirection direction) {
  const ArcList& ofA = sideOf(graph_.nodes[a], direction);
  for (const uint32_t p : sideOf(graph_.nodes[b], direction)) {
    if (std::ranges::binary_search(ofA, p, kArcOrder)) continue;
    for (const uint32_t q : ofA) {
      if (std::minmax(p, q) == std::minmax(a, b) || !canMerge(p, q, direction)) continue;
      absorb(std::min(p, q), std::max(p, q));
      // Returns at once, as absorb() may have changed the lists being walked.
      return true;
    }
  }
  return false;
}

bool NodeMerger::merge(uint32_t a, uint32_t b, MergeDirection direction) {
  if (!canMerge(a, b, direction)) return false;
  // Only direct neighbours are merged along with the pair. If a has the predecessor 1 and b an
  // equal 2, then 2 goes into 1 before b goes into a.
  while (a != b && mergeOneNeighbour(a, b, direction)) {
    // Either node may itself have been a neighbour of the other and been absorbed.
    a = survivorOf(a);
    b = survivorOf(b);
  }
  if (a != b) absorb(a, b);
  return true;
}

void NodeMerger::finish() {
  // An annotation does not know the arcs that lead to it, so absorb() has left those.
  for (grammarNode& node : graph_.nodes) {
    for (uint32_t& to : node.succ) to = isMarker(to) ? to : survivorOf(to);
  }
  graphDeleteNodesIf(graph_, [&](uint32_t node) { return isGone(node); });
  // Redirecting and renumbering can upset the order and leave duplicates.
  graphSortArcs(graph_);
}

void graphMergeNodes(grammarGraph& graph, uint32_t keep, uint32_t drop) {
  // Joins the two without asking whether they are equal.
  NodeMerger merger(graph);
  merger.absorb(keep, drop);
  merger.finish();
}

bool graphMergeNodesBack(grammarGraph& graph, uint32_t a, uint32_t b) {
  return mergeOnce(graph, a, b, MergeDirection::Back);
}

bool graphMergeNodesAhead(grammarGraph& graph, uint32_t a, uint32_t b) {
  return mergeOnce(graph, a, b, MergeDirection::Ahead);
}

void graphMergeSuccessorsOf(grammarGraph& graph, ArcList& workList) {
  if (workList.empty()) return;
  const uint32_t node = workList.front();
  workList.erase(workList.begin());

  NodeMerger merger(graph);
  // A copy, as merging changes the node's own list.
  ArcList successors = graph.nodes[node].succ;
  std::erase(successors, GRM_EXIT);
  for (size_t i = 0; i < successors.size(); ++i) {
    for (const uint32_t drop : std::span(successors).subspan(i + 1)) {
      if (drop == node || merger.isGone(drop) || merger.isGone(successors[i])) continue;
      // The survivor's successors may now be alike in turn, so it waits for a call of its own.
      if (merger.merge(successors[i], drop, MergeDirection::Back)) workList.push_back(successors[i]);
    }
  }

  // With node 1 of four gone the new indices are 0, 1, 1, 2. They must be worked out before
  // finish() deletes nodes, and a waiting node is first replaced by its survivor.
  Vector<uint32_t> newIndex(graph.nodes.size());
  for (uint32_t old = 1; old < graph.nodeCount(); ++old) newIndex[old] = newIndex[old - 1] + !merger.isGone(old - 1);
  for (uint32_t& waiting : workList) waiting = newIndex[merger.survivorOf(waiting)];
  arcListSort(workList);
  arcListDedup(workList);
  merger.finish();
}

void graphMergePhones(grammarGraph& graph, PhoneMerge mode) {
  graphSortArcs(graph);
  // A mode that is neither Back nor Ahead runs both passes, back first.
  if (mode != PhoneMerge::Ahead) mergeEqualPhones(graph, MergeDirection::Back);
  if (mode != PhoneMerge::Back) mergeEqualPhones(graph, MergeDirection::Ahead);
}

}  // namespace vrn
