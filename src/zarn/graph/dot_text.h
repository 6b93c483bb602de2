// The graph text of a transducer, in the language of graphviz, which also serves as the body of the "dynatrans"
// stream form.
//
//   digraph {
//     rankdir=LR
//     0 -> 1 [label="a:b/1.5",color=red];
//     0 [shape=circle];
//     1 [color=grey,shape=doublecircle,label="1/0.250000"];
//   }
//
// An arc reads "input:output/weight". A state is grey unless it is a start state and double when it is final; its
// label gives its final output and final weight when it has them. Only what the start states reach is written. Labels
// are quoted text: a double quote or a backslash inside one, and a colon inside an arc's input, is written with a
// backslash before it. A final output that ends as a weight would is followed by its weight even when that is 0.
#pragma once

#include <string_view>

#include "core/base/memory.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// Weights are rounded to the decimals that `bits` ask for (zarn_weight_digits). Every transducer has a graph text; the
// code form answers 0.
String dotText(const zarn_trans& t, int bits);
ZarnCode zarn_dot_text(const zarn_trans& t, int bits, String& text);

// Reads graph text into a new dynamic transducer. A single given table serves both sides; without any, each side gets
// a new one. A failure is 0x3000000 with a message that names the line.
ZarnOr<RcPtr<dynatrans>> readDotText(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs);
// The same, with the result and the message apart: null and the message after a failure.
ZarnCode zarn_read_dot_text(RcPtr<dynatrans>& result, String& error, std::string_view text, zarn_symtab* inputs,
                            zarn_symtab* outputs);

}  // namespace vrn
