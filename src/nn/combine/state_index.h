// Lists of states and net outputs: those of one name set in another, and plain runs.
#pragma once

#include "speech/names.h"

namespace vrn {

// For each of the first `fromCount` states of `from`, the first state of that name among the first `toCount` of `to`;
// kNoState where there is none.
Vector<uint16_t> namesMatchStates(const Names& from, size_t fromCount, const Names& to, size_t toCount);

// The old net output of each new one. Nothing if one has none.
std::optional<Vector<uint16_t>> namesKeptOutputs(const Names& oldNames, const Names& newNames);

// The same for a single state; oldNames.stateCount if it has none.
uint16_t namesFindStateName(uint16_t state, const Names& oldNames, const Names& newNames);

// `count` units from `first` on, `repeats` times over.
Vector<uint16_t> unitRun(size_t first, size_t count, size_t repeats = 1);

}  // namespace vrn
