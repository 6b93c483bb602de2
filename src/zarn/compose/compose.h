// Composing two transducers: the entry points that callers use, through a replaceable callback and a process-wide
// method that picks the filter.
#pragma once

#include <cstdint>

#include "zarn/graph/trans.h"

namespace vrn {

// The callback that makes a composition: (A, B, out, unchecked, buffered) -> why there is none. A failure may leave
// `out` as it was or set it to none, as the callback sees fit; the built-in one says which below.
using ComposeCallback = ZarnStatus (*)(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered);

// The method starts at 3. A value above 4 is refused: nothing is stored, and the value itself is answered; any other
// is stored and 0 answered. Methods are set before threads compose.
int32_t zarn_compose_method();
int32_t zarn_set_compose_method(int32_t method);
// Null leaves composition without a callback; the built-in one is composeDispatch.
void zarn_set_compose_callback(ComposeCallback callback);

// A composition whose tables must meet: A's output table must be the very object that is B's input table (0x6000005
// otherwise), and the method gives the filter (0xa000000 for a method outside 0 to 4, or without a callback).
// `buffered` makes a composition for one pass over its states. A callback of the caller's may answer none with
// success.
ZarnOr<TransPtr> composeTrans(zarn_trans& a, zarn_trans& b, bool buffered = false);
// Without the table check, with filter 2, and final wherever the left side is.
ZarnOr<TransPtr> composeTransUnchecked(zarn_trans& a, zarn_trans& b);
// Reads the named transducer file by its extension, over new tables, and sorts its arcs by ids for composing.
ZarnOr<TransPtr> readSorted(const char* name);

// The built-in callback. Checked, it sets `out` to none when the tables differ and leaves it as it was for an unknown
// method.
ZarnStatus composeDispatch(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered);

// The same as codes, with `out` set as the callback sets it: untouched, 0xa000000, without a callback.
ZarnCode zarn_compose(zarn_trans& a, zarn_trans& b, TransPtr& out, int buffered);
ZarnCode zarn_compose_unchecked(zarn_trans& a, zarn_trans& b, TransPtr& out);
// Without a name nothing is read, `out` stays and 0 is answered; a failure leaves `out` as it was.
ZarnCode zarn_read_sorted(TransPtr& out, const char* name);
ZarnCode zarn_compose_dispatch(zarn_trans& a, zarn_trans& b, TransPtr& out, int unchecked, int buffered);

}  // namespace vrn
