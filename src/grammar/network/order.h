// Ordering the nodes of a network so that arcs lead forwards, except into the heads of loops.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

// How far the ordering reaches (the nodes behind stay where they are), and which nodes may be taken as heads: any, or
// only the early ones, up to the last that an arc already leads back to.
enum class OrderMode : uint8_t {
  ToLastPhoneOrLabel = 0,
  ToLastPhone = 1,
  ToLastPhoneOrLabelEarlyHeads = 2,
  ToLastPhoneEarlyHeads = 3,
};

// The loop heads come first, then each node after all its other predecessors. Sorts the arc lists.
void graphOrderNodes(grammarGraph& graph, OrderMode mode);

// Orders the nodes before the first label, taking those with GRM_NODE_ORDER_MARK as the heads, last first. A cycle that
// has none is entered at the lowest node that is left. All of them have the mark afterwards.
void graphOrderWithLoopHeads(grammarGraph& graph);

}  // namespace vrn
