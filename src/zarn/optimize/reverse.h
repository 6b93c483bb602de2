// The reversal of a transducer as a new machine.
#pragma once

#include "zarn/graph/dynatrans.h"

namespace vrn {

// A new dynamic transducer over t's tables that reads every path of t backwards: each arc that t's start states reach
// is turned round (an output of several words gets its words in reverse order, a new label of the output table), a
// new start state leads to each final state met by an "ε" arc that pays its final weight and writes its final output
// (words reversed), and t's start states are final, so every path keeps its cost and its output. Without a reachable
// final state the answer is an empty transducer over new tables. A lazy kind is expanded wherever the walk goes.
// Null when memory runs out.
RcPtr<dynatrans> zarn_reversed_copy(const zarn_trans& t);
// The same, or OutOfMemory (0x05000008).
ZarnOr<RcPtr<dynatrans>> reversedCopy(const zarn_trans& t);

}  // namespace vrn
