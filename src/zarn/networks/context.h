// The context transducer C, from triphone labels to phones.
//
// Reading "x-y+z" tells which phone comes after y, so C emits each phone one label late: its states remember the
// last two phones read. From the start, "pau-x+y" (".pau" the utterance edge) emits x and enters the pair (x, y); from
// a pair (x, y), "x-y+z" emits y and enters (y, z), and "x-y+.pau" emits y and ends in the final state of y.
// Auxiliary symbols (those with "#" or "*") loop on every state.
#pragma once

#include <span>

#include "core/base/memory.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// The label "left-centre+right".
String zarn_triphone_label(std::string_view left, std::string_view centre, std::string_view right);

// C over the phones of the list, with triphone labels in `inputs` and phones in `outputs`. Entries other than "ε"
// without "#" or "*" are the phones; null for an empty list.
RcPtr<dynatrans> zarn_context_transducer(std::span<const String> list, zarn_symtab* inputs, zarn_symtab* outputs);

// The same relation read one label ahead, over new tables: a phone is emitted when its own triphone is read, and
// the entries that begin with "#" are markers, which loop as "*-marker+*" on every pair and entry state.
RcPtr<dynatrans> zarn_context_transducer_lookahead(std::span<const String> list);

}  // namespace vrn
