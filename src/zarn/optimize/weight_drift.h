// Whether determinizing a machine would meet weights that drift apart for ever.
//
// Two paths that read the same input reach a pair of states; if the pair can come back to itself by a loop whose two
// sides cost differently, every turn moves one path's weight further from the other's, and a determinization, which
// keeps the difference in its subsets, never repeats a subset. Without such a loop the differences stay bounded.
#pragma once

#include <cstddef>
#include <optional>

#include "zarn/graph/trans.h"

namespace vrn {

// Walks the pairs of states that the start states reach by one input (either side may take an "ε" input arc alone),
// each step costing its left weight less its right, and answers whether a loop among them that reads input costs other
// than 0 (within `tolerance`). Impossible arcs, and the dearer of two arcs with one label and target, are left out.
// None when more than `mostPairs` pairs are met.
std::optional<bool> zarn_weights_drift(const zarn_trans& t, size_t mostPairs, float tolerance);

}  // namespace vrn
