/*
 * Stores and edits the network: its nodes, their arcs and the pooled texts of its labels. Arc
 * edits treat each end by itself and skip a marker, which has no lists. Deleting and reordering
 * nodes goes through graphSelectNodes, which builds a new node list and rewrites the arcs, so
 * indices and references held from before are void. Copying and rewriting labels goes through
 * graphRebuildPool, which gives equal label texts one offset again.
 */
#include "grammar/network/graph.h"

#include <numeric>

namespace vrn {
namespace {

// `place` is where the old arc stood, if anywhere.
void replaceArc(ArcList& oldList, ArcList::iterator place, ArcList* newList, uint32_t arc) {
  // Overwriting keeps the arc's position, which the numbering of states depends on. If the new arc
  // is already in the list, the old one is only erased.
  if (newList == &oldList && !arcListHas(oldList, arc) && place != oldList.end()) {
    *place = arc;
    return;
  }
  if (place != oldList.end()) oldList.erase(place);
  if (newList) arcListAppendUnique(*newList, arc);
}

}  // namespace

uint32_t TextPool::intern(std::string_view text) {
  if (const auto known = offsets_.find(text); known != offsets_.end()) return known->second;
  const auto entry = offsets_.emplace(text, 0).first;
  // Appends the map's own copy, which stays put while the bytes grow. In an empty pool "ab" gets
  // offset 0 and the next text offset 3, after the terminator.
  return entry->second = append(entry->first);
}

// The offset is not recorded, so intern() never hands it out, even for an equal text.
uint32_t TextPool::append(std::string_view text) {
  const auto offset = static_cast<uint32_t>(bytes_.size());
  bytes_.append(text).push_back('\0');
  return offset;
}

uint32_t grammarGraph::addNode(const NodeFields& fields) {
  // Copies first, since `fields` may be part of a node in this very list, which growing can move.
  nodes.emplace_back(NodeFields(fields));
  return nodeCount() - 1;
}

uint32_t grammarGraph::addLabel(std::string_view text) {
  NodeFields label;
  label.name = pool.intern(text);
  label.flags = GRM_NODE_LABEL;
  return addNode(label);
}

std::optional<uint32_t> grammarGraph::firstLabelAfter(uint32_t node) const {
  for (const uint32_t to : nodes[node].succ) {
    if (!isMarker(to) && nodes[to].isLabel()) return to;
  }
  return std::nullopt;
}

size_t graphFootprint(const grammarGraph& graph) {
  size_t footprint = graph.pool.bytes().size();
  for (const grammarNode& node : graph.nodes) footprint += kNodeFootprint + node.succ.size() + node.pred.size();
  return footprint;
}

uint32_t graphCountBeforeLabels(const grammarGraph& graph) {
  return static_cast<uint32_t>(std::ranges::find_if(graph.nodes, &grammarNode::isLabel) - graph.nodes.begin());
}

ArcList graphEntryNodes(const grammarGraph& graph, uint32_t first, uint32_t end) {
  ArcList entries;
  for (uint32_t node = first; node < end; ++node) {
    if (graph.nodes[node].isEntry()) entries.push_back(node);
  }
  return entries;
}

void graphAddLink(grammarGraph& graph, uint32_t from, uint32_t to, LinkSides sides) {
  if (sides != LinkSides::Predecessor && !isMarker(from)) arcListAppendUnique(graph.nodes[from].succ, to);
  if (sides != LinkSides::Successor && !isMarker(to)) arcListAppendUnique(graph.nodes[to].pred, from);
}

bool graphMoveLink(grammarGraph& graph, uint32_t from, uint32_t to, uint32_t newFrom, uint32_t newTo) {
  if (from == newFrom && to == newTo) return true;
  // Takes the place of the lists that a marker lacks. It is empty, so nothing is erased from it.
  ArcList ofMarker;
  ArcList& succ = isMarker(from) ? ofMarker : graph.nodes[from].succ;
  replaceArc(succ, std::ranges::find(succ, to), isMarker(newFrom) ? nullptr : &graph.nodes[newFrom].succ, newTo);

  ArcList& pred = isMarker(to) ? ofMarker : graph.nodes[to].pred;
  const auto place = std::ranges::find(pred, from);
  // By now the successor side has been moved; only the predecessor side of an annotation is left
  // alone.
  if (!isMarker(to) && place == pred.end()) return false;
  replaceArc(pred, place, isMarker(newTo) ? nullptr : &graph.nodes[newTo].pred, newFrom);
  return true;
}

bool removeAllConnections(grammarGraph& graph, uint32_t node) {
  bool consistent = true;
  const auto detach = [&](ArcList grammarNode::*side, ArcList grammarNode::*otherSide) {
    for (const uint32_t neighbour : std::exchange(graph.nodes[node].*side, {})) {
      if (isMarker(neighbour) || neighbour == node) continue;
      grammarNode& other = graph.nodes[neighbour];
      if (std::erase(other.*otherSide, node) == 0 && !other.isLabel()) consistent = false;
    }
  };
  detach(&grammarNode::succ, &grammarNode::pred);
  detach(&grammarNode::pred, &grammarNode::succ);
  return consistent;
}

void graphSortArcs(grammarGraph& graph) {
  for (grammarNode& node : graph.nodes) {
    for (ArcList* list : {&node.succ, &node.pred}) {
      arcListSort(*list);
      arcListDedup(*list);
    }
  }
}

Vector<uint32_t> identityOrder(size_t count) {
  Vector<uint32_t> order(count);
  std::iota(order.begin(), order.end(), 0U);
  return order;
}

void graphSelectNodes(grammarGraph& graph, std::span<const uint32_t> order) {
  // With order {2, 0} for four nodes, old node 2 becomes 0 and old node 0 becomes 1; arcs to 1 and
  // 3 get this value and are erased.
  constexpr uint32_t kDeleted = GRM_EXIT - 1;
  Vector<uint32_t> newIndex(graph.nodes.size(), kDeleted);
  for (uint32_t position = 0; position < order.size(); ++position) newIndex[order[position]] = position;

  Vector<grammarNode> selected;
  selected.reserve(order.size());
  for (const uint32_t old : order) {
    // Moves the node out, so `order` must not name one twice.
    grammarNode& node = selected.emplace_back(std::move(graph.nodes[old]));
    for (ArcList* list : {&node.succ, &node.pred}) {
      for (uint32_t& arc : *list) arc = isMarker(arc) ? arc : newIndex[arc];
      std::erase(*list, kDeleted);
    }
  }
  graph.nodes = std::move(selected);
}

void graphPermuteNodes(grammarGraph& graph, std::span<const uint32_t> order) {
  Vector<uint32_t> whole = identityOrder(graph.nodes.size());
  std::ranges::copy(order, whole.begin());
  graphSelectNodes(graph, whole);
}

void graphDeleteNodesIf(grammarGraph& graph, FunctionRef<bool(uint32_t)> doomed) {
  Vector<uint32_t> order = identityOrder(graph.nodes.size());
  // All indices are judged before any node moves, so `doomed` sees the old numbering.
  if (std::erase_if(order, doomed) != 0) graphSelectNodes(graph, order);
}

void graphDeleteNode(grammarGraph& graph, uint32_t node) {
  graphDeleteNodesIf(graph, [&](uint32_t other) { return other == node; });
}

void graphSwapNodes(grammarGraph& graph, uint32_t a, uint32_t b) {
  Vector<uint32_t> order = identityOrder(graph.nodes.size());
  std::swap(order[a], order[b]);
  graphSelectNodes(graph, order);
}

void graphRebuildPool(grammarGraph& graph, FunctionRef<void(String&)> rewrite) {
  // The old pool has to outlive the loop, as the offsets in the labels still refer to it.
  const TextPool old = std::exchange(graph.pool, {});
  if (graph.nameOffset != kNoName) graph.setName(old.at(graph.nameOffset));
  String text;
  for (grammarNode& node : graph.nodes) {
    if (!node.isLabel()) continue;
    text = old.at(node.name);
    if (rewrite) rewrite(text);
    node.name = graph.pool.intern(text);
  }
}

Owned<grammarGraph> graphCopy(const grammarGraph& graph, std::optional<std::string_view> suffix,
                              std::optional<std::string_view> argument) {
  auto copy = makeOwned<grammarGraph>(graph);
  graphRebuildPool(*copy, [&](String& text) {
    if (argument) {
      // For the argument "x" and the suffix "2", "city%y" becomes "city%x,2". Without a '%' the
      // whole text is kept and "%x" added.
      text.resize(std::min(text.find('%'), text.size()));
      text.append("%").append(argument->empty() ? "%" : *argument);
    }
    if (suffix) text.append(",").append(*suffix);
  });
  return copy;
}

}  // namespace vrn
