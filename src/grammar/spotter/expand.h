// Turns a network of phones into one of acoustic states.
#pragma once

#include "grammar/spotter/phone_states.h"
#include "speech/grammar_error.h"

namespace vrn {

enum class ChainEnds : bool {
  Split,    // A phone's last state carries its annotations, and one that may also go on is split in two.
  Unsplit,  // Its first state carries them.
};

// Replaces each phone by the chains of states that its neighbours select; a state that depends on a neighbour is left
// out where the phrase begins or ends. One node for each phone stays, as an annotation. `frameLength` is in 1/32 ms.
// After a failure the network is fit only to be destroyed.
Status graphExpandToStates(grammarGraph& graph, NameSets names, ChainEnds ends, uint32_t frameLength);

// Lets paths pass by the inner states of phones, and orders the nodes. With `minimise`, merges before and after.
void graphAddSkipArcs(grammarGraph& graph, NameSets names, bool minimise);

}  // namespace vrn
