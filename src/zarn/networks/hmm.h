// The HMM transducer H, from acoustic model units to phones in context, and its composition HC with the context
// transducer: what an LVCSR search graph reads its acoustic scores through.
//
// H has one start state, 0, which is also its only final state. Each phone is a loop from 0 through states of its
// own: the first arc reads the first unit and emits the phone's label, the others read the later units and emit
// nothing. A unit label is the unit's model number in decimal. The search stays in a state of its own accord, so the
// loops have no self-loops. Auxiliary symbols of the phone set (disambiguation symbols and markers) loop on 0 with an
// input that the search reads as empty.
#pragma once

#include <cstdint>

#include "core/records/names.h"
#include "zarn/graph/trans.h"
#include "zarn/networks/phone_units.h"

namespace vrn {

// Adds the loop of one phone, whose new states are base + 1, base + 2, ...; answers how many it added, or -1 when
// the phone has no middle unit (and gets no loop). Five units make a loop with skips and a return; three make a
// chain of three, with skips when `skips` is above 0, and with a final arc "εh" + entryTag when that is not negative;
// two, or the middle unit alone, make shorter loops. With `loopWeight` the arcs of three units cost 0.10986.
int32_t zarn_hmm_add_phone(zarn_trans& h, uint32_t base, std::string_view label, const PhoneUnits& units,
                           int32_t entryTag, bool loopWeight, int32_t skips);

// The loop of an auxiliary symbol on every start state: s:s for a class label ("~"), else "ε" + s (its "#" dropped
// before an "@") to s, so that "#3" loops as "ε#3":"#3" and "#@7" as "ε@7":"#@7".
void zarn_add_aux_loops(zarn_trans& h, std::string_view symbol);

// Builds H (hOnly) or HC for a phone list: t's input table (allSymbols, leaving out "εL" and kin), the distinct
// inputs of t's arcs, or with t null the phone set's own symbols. HC's outputs, and H's when it is the result, are
// `outputs`, which keeps its symbols: the triphone labels between H and C go into a table of their own. Context-free
// name sets need no C, and give H. Null when composing or converting fails, and, with a message on standard output,
// when phone names that hold "-" give two triphones one label.
TransPtr zarn_am_build_hc(const Names& names, const zarn_trans* t, const void* unused, zarn_symtab* outputs, bool hOnly,
                          bool loopWeight, int32_t skips, bool allSymbols);

inline TransPtr zarn_am_hc_all_symbols(const Names& names, const zarn_trans* t, const void* unused,
                                       zarn_symtab* outputs, bool hOnly, bool loopWeight, int32_t skips) {
  return zarn_am_build_hc(names, t, unused, outputs, hOnly, loopWeight, skips, true);
}
inline TransPtr zarn_am_hc_used_symbols(const Names& names, const zarn_trans* t, const void* unused,
                                        zarn_symtab* outputs, bool hOnly, bool loopWeight, int32_t skips) {
  return zarn_am_build_hc(names, t, unused, outputs, hOnly, loopWeight, skips, false);
}

}  // namespace vrn
