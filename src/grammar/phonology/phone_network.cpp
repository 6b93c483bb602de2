#include "grammar/phonology/phone_network.h"

namespace vrn {
namespace {

constexpr ArcList grammarNode::*listOn(Side side) {
  return side == Side::Before ? &grammarNode::pred : &grammarNode::succ;
}

// The outside as a node on that side of it lists it.
constexpr uint32_t asSeen(uint32_t neighbour, Side side) {
  if (!isMarker(neighbour)) return neighbour;
  return side == Side::Before ? GRM_ENTRY : GRM_EXIT;
}

}  // namespace

PhoneNetwork::PhoneNetwork(grammarGraph& graph) : graph_(graph) {
  for (uint32_t index = 0; index < graph.nodeCount(); ++index) {
    labels_.push_back(graph.firstLabelAfter(index).value_or(kNoLabel));
    grammarNode& node = graph.nodes[index];
    node.work = 0;
    if (node.isLabel()) continue;
    // The first successor takes the label's place. Sites are tried in this order.
    const auto isLabel = [&](uint32_t to) { return !isMarker(to) && graph.nodes[to].isLabel(); };
    if (const auto label = std::ranges::find_if(node.succ, isLabel); label != node.succ.end()) {
      std::iter_swap(label, node.succ.begin());
    }
    std::erase_if(node.succ, isLabel);
    if (node.isEntry()) firstPhones_.push_back(index);
    if (node.isExit()) lastPhones_.push_back(index);
  }
}

void PhoneNetwork::graphCompactFreed() {
  Vector<bool> kept(nodeCount());
  for (uint32_t node = 0; node < nodeCount(); ++node) {
    if (graph_.nodes[node].isLabel() || isFreeSlot(graph_.nodes[node])) continue;
    kept[node] = true;
    if (labels_[node] == kNoLabel) continue;
    kept[labels_[node]] = true;
    ArcList& succ = graph_.nodes[node].succ;
    succ.insert(succ.begin(), labels_[node]);
  }
  graphDeleteNodesIf(graph_, [&](uint32_t node) { return !kept[node]; });
}

const ArcList& PhoneNetwork::neighbours(uint32_t node, Side side) const {
  if (isMarker(node)) return side == Side::After ? firstPhones_ : lastPhones_;
  return graph_.nodes[node].*listOn(side);
}

void PhoneNetwork::attach(uint32_t node, Side side, uint32_t neighbour) {
  if (!isMarker(node)) {
    arcListAppendUnique(graph_.nodes[node].*listOn(side), asSeen(neighbour, side));
  } else if (!isMarker(neighbour)) {
    arcListInsertSortedUnique(side == Side::After ? firstPhones_ : lastPhones_, neighbour);
  }
}

void PhoneNetwork::detach(uint32_t node, Side side, uint32_t neighbour) {
  if (isMarker(node)) {
    arcListRemoveSorted(side == Side::After ? firstPhones_ : lastPhones_, neighbour);
  } else {
    std::erase(graph_.nodes[node].*listOn(side), asSeen(neighbour, side));
  }
}

void PhoneNetwork::link(uint32_t node, Side side, uint32_t neighbour) {
  attach(node, side, neighbour);
  attach(neighbour, opposite(side), node);
}

void PhoneNetwork::unlink(uint32_t node, Side side, uint32_t neighbour) {
  detach(node, side, neighbour);
  detach(neighbour, opposite(side), node);
}

void PhoneNetwork::handOver(uint32_t node, Side side, uint32_t neighbour, uint32_t heir) {
  if (!isMarker(neighbour)) std::ranges::replace(graph_.nodes[neighbour].*listOn(opposite(side)), node, heir);
  unlink(node, side, neighbour);
  link(heir, side, neighbour);
}

void PhoneNetwork::shareArcs(uint32_t node, Side side, uint32_t model) {
  for (const uint32_t neighbour : ArcList(neighbours(model, side))) link(node, side, neighbour);
}

uint32_t PhoneNetwork::add(NodeFields fields) {
  if (freeNodes_.empty()) {
    freeNodes_.push_back(graph_.addNode({}));
    labels_.push_back(kNoLabel);
  }
  const uint32_t node = freeNodes_.back();
  freeNodes_.pop_back();
  (*this)[node] = fields;
  newNodes_.push_back(node);
  ++nodesMade_;
  return node;
}

uint32_t PhoneNetwork::addCopy(uint32_t original, uint32_t mask) {
  const uint32_t copy = add((*this)[original]);
  graph_.nodes[copy].work |= mask;
  labels_[copy] = labels_[original];
  return copy;
}

void PhoneNetwork::release(uint32_t node) {
  for (const Side side : {Side::Before, Side::After}) {
    for (const uint32_t neighbour : std::exchange(graph_.nodes[node].*listOn(side), {})) {
      detach(neighbour, opposite(side), node);
    }
  }
  graph_.nodes[node].name = kNoName;
  labels_[node] = kNoLabel;
  freeNodes_.push_back(node);
}

bool PhoneNetwork::graphNodesEquivalent(uint32_t a, uint32_t b, Side side) const {
  const grammarNode& one = graph_.nodes[a];
  const grammarNode& other = graph_.nodes[b];
  return one.name == other.name && one.net == other.net && one.attributes() == other.attributes() &&
         labels_[a] == labels_[b] && std::ranges::is_permutation(one.*listOn(side), other.*listOn(side));
}

void PhoneNetwork::graphFuseInto(uint32_t keep, uint32_t drop) {
  // A loop on `drop` first becomes an arc from it to `keep`, and then a loop on that.
  shareArcs(keep, Side::Before, drop);
  shareArcs(keep, Side::After, drop);
  graph_.nodes[keep].work |= graph_.nodes[drop].work;
  release(drop);
}

// A twin has all the same neighbours on that side, so any one of them leads to it.
bool PhoneNetwork::fuseWithTwin(uint32_t node, Side side) {
  if (neighbours(node, side).empty()) return false;
  const ArcList& siblings = neighbours(neighbours(node, side).front(), opposite(side));
  const auto twin = std::ranges::find_if(siblings, [&](uint32_t other) {
    return other != node && !isMarker(other) && graphNodesEquivalent(other, node, side);
  });
  if (twin == siblings.end()) return false;
  graphFuseInto(*twin, node);
  return true;
}

void PhoneNetwork::mergeNewNodes() {
  for (bool merged = true; merged;) {
    merged = false;
    for (const uint32_t node : newNodes_) {
      if (fuseWithTwin(node, Side::Before) || fuseWithTwin(node, Side::After)) merged = true;
    }
  }
  newNodes_.clear();
}

}  // namespace vrn
