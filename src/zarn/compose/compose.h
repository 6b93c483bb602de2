// Composing two transducers: the entry points that callers use, through a replaceable callback and a process-wide
// method that picks the filter.
#pragma once

#include <cstdint>

#include "zarn/graph/trans.h"

namespace vrn {

// The callback that makes a composition: (A, B, out, unchecked, buffered) -> code.
using ComposeCallback = ZarnCode (*)(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered);

// The method starts at 3. A value above 4 is refused: nothing is stored, and the value itself is answered; any other
// is stored and 0 answered. Methods are set before threads compose.
int32_t zarn_compose_method();
int32_t zarn_set_compose_method(int32_t method);
// Null leaves composition without a callback; the built-in one is zarn_compose_dispatch.
void zarn_set_compose_callback(ComposeCallback callback);

// A composition whose tables must meet: A's output table must be the very object that is B's input table (0x6000005
// and out null otherwise), and the method gives the filter (0xa000000 and out untouched for a method outside 0 to 4).
// `buffered` makes a composition for one pass over its states.
ZarnCode zarn_compose(zarn_trans& a, zarn_trans& b, TransPtr& out, int buffered);
// Without the table check, with filter 2, and final wherever the left side is.
ZarnCode zarn_compose_unchecked(zarn_trans& a, zarn_trans& b, TransPtr& out);
// Reads a transducer file by its extension, over new tables, and sorts its arcs by ids for composing: the reader's
// code, with `out` holding the transducer on success. Without a name nothing is read, `out` stays and 0 is answered.
ZarnCode zarn_read_sorted(TransPtr& out, const char* name);

ZarnCode zarn_compose_dispatch(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered);

}  // namespace vrn
