// AT&T text: one line per arc and one per final state, fields separated by a blank.
//
//   0 1 a b 1.5        an arc: source, target, input, output, weight (weight 0 may be left out)
//   1 0.25             a final state and its final weight (which may be left out)
//
// The start state is 0, and the source of the first arc. Labels hold no blanks, so an output of several words is
// written as a chain of arcs through new states, one word each, and a final output as an arc to a new final state.
#pragma once

#include <string_view>

#include "core/base/memory.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// Weights are rounded to the decimals that `bits` ask for. With `sorted` the arcs come by source, target and arc id,
// else in the order of a breadth-first walk. Several start states are first merged into one (with a note on standard
// error). An input label that holds a blank cannot be written: 0x12000000.
ZarnStatus writeAttFile(const zarn_trans& t, int bits, const char* name, bool sorted);
ZarnCode zarn_write_att_file(const zarn_trans& t, int bits, const char* name, bool sorted);

// The text of zarn_write_att_file with sorted arcs; bits that give no decimals give 8.
ZarnCode zarn_att_text(const zarn_trans& t, int bits, String& text);

// The text with 2 weight bits, and a newline, on standard output.
void zarn_print_att(const zarn_trans& t);

// Reads AT&T text into a new dynamic transducer over the given tables (new ones where none is given). A line of three
// fields or more than five, a weight or state that is not a number, and a state too large for the text are refused:
// 0x3000000 with a message that names the line and what is wrong. A weight beyond the range of f32 is an infinite
// cost of its sign, as fstcompile reads it.
ZarnOr<RcPtr<dynatrans>> readAttText(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs);

// Reads a whole file; 0x3000000 when it cannot be read or parsed, with the parser's message.
ZarnOr<RcPtr<dynatrans>> readAttFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs);

// Graph text (dot_text.h) to and from files. A file that cannot be read gives 0x3000008.
ZarnStatus writeDotFile(const zarn_trans& t, int bits, const char* name);
ZarnOr<RcPtr<dynatrans>> readDotFile(const char* name, zarn_symtab* inputs, zarn_symtab* outputs);

// The readers with the result and the message apart: null and the message after a failure.
RcPtr<dynatrans> zarn_read_att_text(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs, String& error);
ZarnCode zarn_read_att_file(RcPtr<dynatrans>& result, String& error, const char* name, zarn_symtab* inputs,
                            zarn_symtab* outputs);
ZarnCode zarn_write_dot_file(const zarn_trans& t, int bits, const char* name);
ZarnCode zarn_read_dot_file(RcPtr<dynatrans>& result, String& error, const char* name, zarn_symtab* inputs,
                            zarn_symtab* outputs);

// The whole content of a file; nothing when it cannot be opened or read to its end.
std::optional<String> zarn_read_whole_file(const char* name);

// Writes the text to a new file: 0x2000000 when it cannot be opened, 0x4000000 when a write or the close fails.
ZarnStatus zarn_write_text_file(const char* name, std::string_view text);

}  // namespace vrn
