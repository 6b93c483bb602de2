// Taking out of a network what no path needs.
#pragma once

#include "grammar/network/free_slots.h"

namespace vrn {

// The marks that the walks below leave in the work words. A walk does not enter a node that has its mark.
inline constexpr uint32_t kReachedFromEntry = 1;
inline constexpr uint32_t kReachesExit = 2;

void graphMarkForward(grammarGraph& graph, uint32_t node);
void graphMarkBackward(grammarGraph& graph, uint32_t node);
void graphMarkFromEntries(grammarGraph& graph);

// These two leave free slots, which the caller compacts.
void graphDropUnreachable(grammarGraph& graph, freeNodeList& list);

// Keeps the nodes that lie on a path from an entry to an exit, with their annotations and the texts of those.
void graphPruneDead(grammarGraph& graph, freeNodeList& list);

// Deletes the states whose third weight is 0, without linking their neighbours; none, unless some state's is above 0.
void graphDropZeroWeightStates(grammarGraph& graph);

// Deletes the nodes that have one of the `kinds` bits. The last successor of a node moves up for each that it loses.
void graphDropAnnotations(grammarGraph& graph, uint16_t kinds);

// Leaves a network of states with its labels, an empty name, and no other texts.
void graphStripPhoneAnnotations(grammarGraph& graph);

}  // namespace vrn
