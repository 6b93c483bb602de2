// The nodes that hang off a path instead of being steps of it, as minimisation sees them.
#pragma once

#include "grammar/network/node_classes.h"

namespace vrn {

// The kinds that are annotations: phones and labels among states, labels among phones, and none among words.
uint16_t graphAnnotationMaskOf(const grammarGraph& graph);

// Of several annotations of a kind, the last counts.
nodeToken graphNodeToken(const grammarGraph& graph, uint32_t node, uint16_t mask);

// Appends to the predecessors of each annotation the nodes that lead to it.
void graphListAnnotationOwners(grammarGraph& graph, uint16_t mask);

// Makes each annotation an ordinary last step: it gets its predecessors, and an arc to the exit.
void graphAttachAnnotations(grammarGraph& graph, uint16_t mask);

// Exchanges nodes until the `count` that have `kind` lie from `first` on, and takes their arcs away.
void graphGatherAnnotations(grammarGraph& graph, uint16_t kind, uint32_t first, uint32_t count);

// Moves the annotations to the end, labels before phones, and detaches them again.
void graphAnnotationsLast(grammarGraph& graph);

}  // namespace vrn
