// The grammar network: words, phones or acoustic states, and the arcs between them.
#pragma once

#include "core/container/description.h"

namespace vrn {

// The flags of a node that stands for an acoustic state.
inline constexpr uint16_t GRM_NODE_STATE = 0;

struct grammarNode {
  uint32_t name;    // A state, a phone, or the offset of a label in the pool.
  uint16_t minDur;  // Milliseconds.
  uint16_t maxDur;
  int16_t score;
  int16_t garbage;
  int16_t prior;
  int16_t durW;
  double weight[3];
  uint16_t net;  // The acoustic model, and name set, that the node belongs to.
  uint16_t flags;
  uint32_t work;  // Scratch, for whichever algorithm is running.
  uint32_t succCount;
  uint32_t predCount;
  uint32_t* succ;  // nodeCount is the exit of the network.
  uint32_t* pred;  // 0xFFFFFFFF is its entry.
};
VRN_RECORD(grammarNode, "usearch/node5",
           VRN_FIELD(name),
           VRN_FIELD(minDur),
           VRN_FIELD(maxDur),
           VRN_FIELD(score),
           VRN_FIELD(garbage),
           VRN_FIELD(prior),
           VRN_FIELD(durW),
           VRN_FIELD(weight),
           VRN_FIELD(net),
           VRN_FIELD(flags),
           VRN_FIELD(work),
           VRN_FIELD(succCount),
           VRN_FIELD(predCount),
           VRN_ARRAY(succ, succCount),
           VRN_ARRAY(pred, predCount));

struct grammarGraph {
  uint32_t nodeCount;
  uint32_t nameOffset;  // Of the network's own name; 0xFFFFFFFF if it has none.
  grammarNode* nodes;
  uint32_t poolSize;
  char* pool;  // Terminated UTF-8 texts.
};
VRN_RECORD(grammarGraph, "usearch/graph5",
           VRN_FIELD(nodeCount),
           VRN_FIELD(nameOffset),
           VRN_ARRAY(nodes, nodeCount),
           VRN_FIELD(poolSize),
           VRN_ARRAY(pool, poolSize));

}  // namespace vrn
