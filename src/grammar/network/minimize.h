// Minimisation of a network of words, phones or states. The set of paths, with their annotations, stays the same.
//
// Nodes are merged only if their tokens are equal. A merged node has the sum of their weights, no flags but its kind,
// and a work word of 0. The pool is not touched.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

// Makes the network deterministic, so that no node has two successors with the same token, and drops what cannot be
// reached. That can take exponentially many nodes: false, with nothing changed, if it gets out of hand.
bool graphMergeForward(grammarGraph& graph);

// Merges the nodes that have the same future. The network must be deterministic.
void graphMergeBackward(grammarGraph& graph);

// The first and, if that succeeds, the second.
bool graphMergeBothWays(grammarGraph& graph);

// Merges both ways and orders the nodes, unless that would leave more nodes than there were.
void graphMinimize(grammarGraph& graph);

}  // namespace vrn
