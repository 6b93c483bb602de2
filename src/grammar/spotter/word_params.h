// Carries the tuning values of a network of words over to a network of states that was made without them.
#pragma once

#include "grammar/network/graph.h"

namespace vrn {

// Sets the work word of each state to the name of the label that its word ends in, or to kNoName if it leads to none.
// A state that several words share is split into one for each.
void graphTagWords(grammarGraph& graph);

// Walks tagged states and words side by side, from `state` and the first of `candidates` that is its word, and copies
// garbage, prior and durW. A state that gets them loses its tag, so the first match holds.
void graphCopyWordParams(grammarGraph& graph, uint32_t state, const grammarGraph& words,
                         std::span<const uint32_t> candidates);

// Does both from all entries, then merges and orders the states again.
void graphApplyWordParams(grammarGraph& graph, const grammarGraph& words);

}  // namespace vrn
