// The stored form of a grammar network. grammar/network/stored_graph.h converts it to and from the working form.
//
// A successor equal to nodeCount is the exit, and a predecessor of all ones the entry.
#pragma once

#include "core/container/description.h"

namespace vrn {

// The flags of a node that stands for an acoustic state: none at all.
inline constexpr uint16_t GRM_NODE_STATE = 0;

template <typename Weight>
struct StoredNodeOf {
  uint32_t name;
  uint16_t minDur;
  uint16_t maxDur;
  int16_t score;
  int16_t garbage;
  int16_t prior;
  int16_t durW;
  Weight weight[3];
  uint16_t net;
  uint16_t flags;
  uint32_t work;
  uint32_t succCount;
  uint32_t predCount;
  uint32_t* succ;
  uint32_t* pred;
};

template <typename Node>
struct StoredGraphOf {
  uint32_t nodeCount;
  uint32_t nameOffset;
  Node* nodes;
  uint32_t poolSize;
  char* pool;
};

using StoredNode = StoredNodeOf<double>;
using StoredGraph = StoredGraphOf<StoredNode>;

// The earlier layout, which old tuning records hold.
using StoredNode4 = StoredNodeOf<float>;
using StoredGraph4 = StoredGraphOf<StoredNode4>;

#define VRN_NODE_FIELDS                                                                                            \
  VRN_FIELD(name), VRN_FIELD(minDur), VRN_FIELD(maxDur), VRN_FIELD(score), VRN_FIELD(garbage), VRN_FIELD(prior),   \
      VRN_FIELD(durW), VRN_FIELD(weight), VRN_FIELD(net), VRN_FIELD(flags), VRN_FIELD(work), VRN_FIELD(succCount), \
      VRN_FIELD(predCount), VRN_ARRAY(succ, succCount), VRN_ARRAY(pred, predCount)
#define VRN_GRAPH_FIELDS                                                                         \
  VRN_FIELD(nodeCount), VRN_FIELD(nameOffset), VRN_ARRAY(nodes, nodeCount), VRN_FIELD(poolSize), \
      VRN_ARRAY(pool, poolSize)

VRN_RECORD(StoredNode, "usearch/node5", VRN_NODE_FIELDS);
VRN_RECORD(StoredGraph, "usearch/graph5", VRN_GRAPH_FIELDS);
VRN_RECORD(StoredNode4, "usearch/node4", VRN_NODE_FIELDS);
VRN_RECORD(StoredGraph4, "usearch/graph4", VRN_GRAPH_FIELDS);

#undef VRN_NODE_FIELDS
#undef VRN_GRAPH_FIELDS

// Ties the words of a word graph to the ids that its grammar's "widorder" statement lists.
struct widorderParser {
  uint16_t wordCount;
  uint16_t widCount;
  uint16_t textSize;
  uint16_t* wordToWid;
  uint16_t* widOffset;  // Into widText.
  char* widText;        // The texts of the ids, each terminated.
};
VRN_RECORD(widorderParser, "usearch/parserC16.0", VRN_FIELD(wordCount), VRN_FIELD(widCount), VRN_FIELD(textSize),
           VRN_ARRAY(wordToWid, wordCount), VRN_ARRAY(widOffset, widCount), VRN_ARRAY(widText, textSize));

}  // namespace vrn
