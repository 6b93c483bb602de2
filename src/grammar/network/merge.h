// Merging sibling nodes that accept the same thing, which keeps networks small while they are being built.
//
// Two nodes are equal in a direction if they agree in name, flags, net, durations and score, and their neighbours on
// that side are equal place by place. Arc lists must therefore be sorted, and stay so.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

// Looking back, the predecessors of a phone must also end the same word, and nodes on a cycle equal only themselves.
bool graphNodesEqualBack(const grammarGraph& graph, uint32_t a, uint32_t b);

// Looking ahead, a cycle that leads back to this very pair counts as equal, and any other does not.
bool graphNodesEqualAhead(const grammarGraph& graph, uint32_t a, uint32_t b);

// Whether the same label, or none, is the first among the successors of both. True if either is a marker.
bool graphSameFirstLabel(const grammarGraph& graph, uint32_t a, uint32_t b);

enum class MergeDirection : uint8_t { Back, Ahead };

// A series of merges during which no index changes. The nodes that were merged away are deleted by finish().
class NodeMerger {
 public:
  explicit NodeMerger(grammarGraph& graph);

  // The nodes from this index on equal only themselves.
  void setHorizon(uint32_t node) { horizon_ = node; }

  bool isGone(uint32_t node) const { return mergedInto_[node] != node; }
  uint32_t survivorOf(uint32_t node) const;

  // Equal, with the same first label.
  bool canMerge(uint32_t a, uint32_t b, MergeDirection direction) const;

  // `keep` takes over the arcs of `drop` and adds its work word to its own.
  void absorb(uint32_t keep, uint32_t drop);

  // If they can be merged: merges their equal neighbours on that side, and then b into a.
  bool merge(uint32_t a, uint32_t b, MergeDirection direction);

  void finish();

 private:
  bool mergeOneNeighbour(uint32_t a, uint32_t b, MergeDirection direction);

  grammarGraph& graph_;
  Vector<uint32_t> mergedInto_;
  uint32_t horizon_;
};

// Single merges, each of which renumbers the network.
void graphMergeNodes(grammarGraph& graph, uint32_t keep, uint32_t drop);
bool graphMergeNodesBack(grammarGraph& graph, uint32_t a, uint32_t b);
bool graphMergeNodesAhead(grammarGraph& graph, uint32_t a, uint32_t b);

// Takes the first node off a work list and merges its successors that are equal looking back. Those that absorbed
// another join the list, which is sorted and renumbered with the network.
void graphMergeSuccessorsOf(grammarGraph& graph, ArcList& workList);

enum class PhoneMerge : uint8_t { Back = 1, Ahead = 2, Both = 3 };

// Each phone in turn absorbs those that are equal to it; looking back comes first.
void graphMergePhones(grammarGraph& graph, PhoneMerge mode = PhoneMerge::Both);

}  // namespace vrn
