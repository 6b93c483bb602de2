// A network of phones while rules edit it: no index changes, and a freed node's place is used again.
//
// Word labels are held beside the nodes, so that the arc lists contain only steps of paths. The entry and the exit
// have arc lists like any node.
#pragma once

#include "grammar/network/free_slots.h"

namespace vrn {

inline constexpr uint32_t kNoLabel = 0xFFFFFFFF;

enum class Side : bool { Before, After };

constexpr Side opposite(Side side) { return side == Side::Before ? Side::After : Side::Before; }

class PhoneNetwork {
 public:
  // The graph is no proper network again until graphCompactFreed.
  explicit PhoneNetwork(grammarGraph& graph);

  // Puts the labels back, and deletes the freed nodes and the labels of words that have vanished. Ends the editing.
  void graphCompactFreed();

  uint32_t nodeCount() const { return graph_.nodeCount(); }
  size_t nodesMade() const { return nodesMade_; }
  bool isLivePhone(uint32_t node) const { return graph_.nodes[node].isPhone() && !isFreeSlot(graph_.nodes[node]); }

  // References last until a node is added.
  NodeFields& operator[](uint32_t node) { return graph_.nodes[node]; }
  const NodeFields& operator[](uint32_t node) const { return graph_.nodes[node]; }

  // Either marker stands for the outside, which the first phones follow and the last ones precede, in index order.
  const ArcList& neighbours(uint32_t node, Side side) const;

  uint32_t labelOf(uint32_t node) const { return isMarker(node) ? kNoLabel : labels_[node]; }
  void setLabel(uint32_t node, uint32_t label) { labels_[node] = label; }
  bool isInsideWord(uint32_t node) const { return !isMarker(node) && labels_[node] == kNoLabel; }

  // The arc between a node and its neighbour on that side. There is none from the entry to the exit.
  void link(uint32_t node, Side side, uint32_t neighbour);
  void unlink(uint32_t node, Side side, uint32_t neighbour);

  // Moves that arc to `heir`, which has none like it. In the neighbour's list it keeps its place.
  void handOver(uint32_t node, Side side, uint32_t neighbour, uint32_t heir);

  // Gives `node` the neighbours that `model` has on that side.
  void shareArcs(uint32_t node, Side side, uint32_t model);

  // Both make a node without arcs. A copy has the label of the original, and `mask` added to its work word.
  uint32_t add(NodeFields fields);
  uint32_t addCopy(uint32_t original, uint32_t mask);

  void release(uint32_t node);

  // Fuses each node that was added since the last call with an equivalent one, where there is one.
  void mergeNewNodes();

 private:
  void attach(uint32_t node, Side side, uint32_t neighbour);
  void detach(uint32_t node, Side side, uint32_t neighbour);
  bool graphNodesEquivalent(uint32_t a, uint32_t b, Side side) const;
  void graphFuseInto(uint32_t keep, uint32_t drop);
  bool fuseWithTwin(uint32_t node, Side side);

  grammarGraph& graph_;
  Vector<uint32_t> labels_;  // By node: the label of the word that it ends.
  ArcList firstPhones_;
  ArcList lastPhones_;
  Vector<uint32_t> freeNodes_;
  Vector<uint32_t> newNodes_;
  size_t nodesMade_ = 0;
};

}  // namespace vrn
