// The context duration model: how long each state may last, refined by the states before it or after it.
// nn/combine/duration_model.h has the operations.
#pragma once

#include "core/container/description.h"

namespace vrn {

inline constexpr uint16_t kUnsetDuration = 0xFFFF;

struct DurModelNode {
  uint16_t key;  // A state.
  uint16_t minDur;
  uint16_t maxDur;
  uint16_t childCount;
  uint32_t* children;  // Nodes, by ascending key.
};
VRN_RECORD(DurModelNode, "nn/durmodele",
           VRN_FIELD(key),
           VRN_FIELD(minDur),
           VRN_FIELD(maxDur),
           VRN_FIELD(childCount),
           VRN_ARRAY(children, childCount));

struct DurModel {
  uint32_t namesCrc;
  uint32_t nodeCount;
  uint16_t stateCount;  // All the state names of its set.
  DurModelNode* nodes;  // The root of each state's left tree, those of the right trees, and then the rest.
};
VRN_RECORD(DurModel, "nn/durmodel",
           VRN_FIELD(namesCrc),
           VRN_FIELD(nodeCount),
           VRN_FIELD(stateCount),
           VRN_ARRAY(nodes, nodeCount));

}  // namespace vrn
