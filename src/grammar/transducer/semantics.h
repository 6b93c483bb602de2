// Semantics strings: grammar specifications with slots and tags.
//
//   g = play {song $title} | stop ;
//
// A slot, in braces, marks the words it covers with the outputs "{_" plus the slot's name and "}"; '{name}' holds the
// rule $name. A tag between '@' characters becomes an output with an empty input; '@tag@:word' outputs the word alone.
// Each line is converted to a line of plain grammar specification, and a table records where each piece of it came
// from, so that the reader reports lines and columns of the source.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "grammar/transducer/regex_reader.h"
#include "grammar/transducer/semantics_positions.h"

namespace vrn {

inline constexpr ZarnCode kSemanticsEmpty = zarnCode(ZarnKind::EmptyFile);
inline constexpr ZarnCode kSemanticsBadSlot = zarnCode(ZarnKind::BadParameters);

// Reads a semantics text as readRegex does, with the positions of messages in the semantics text.
ZarnOr<RegexRead> readSemantics(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs);

// The grammar specification of a semantics text, one line for each of its lines, each ended by a newline, or the
// failure of the first line that has one. `positions`, when given, receives the table.
ZarnOr<String> semanticsToRegex(std::string_view text, zarn_semantics_positions* positions);
ZarnOr<String> semanticsLinesToRegex(std::span<const std::string_view> lines, zarn_semantics_positions* positions);

// The same in the form of the named operations (see splitRegexRead): the outs are set and the text is nothing on a
// failure.
RcPtr<dynatrans> zarn_read_semantics(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                                     ZarnCode* code = nullptr, std::optional<String>* message = nullptr);
RcPtr<dynatrans> zarn_read_semantics_symbols(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs);
RcPtr<dynatrans> zarn_read_semantics_simple(std::string_view text);
std::optional<String> zarn_semantics_to_regex(std::string_view text, zarn_semantics_positions* positions,
                                              ZarnCode* code, std::optional<String>* message);
std::optional<String> zarn_semantics_lines_to_regex(std::span<const std::string_view> lines,
                                                    zarn_semantics_positions* positions, ZarnCode* code,
                                                    std::optional<String>* message);

// The same for the lines of a file; nothing when it cannot be read or a line fails.
std::optional<String> zarn_semantics_file_to_regex(const char* path);

// The lines of a file, each with its newline; none when it cannot be opened.
Vector<String> zarn_read_lines(const char* path);

// Characters, counting the bytes that are not UTF-8 continuation bytes.
uint64_t zarn_utf8_length(std::string_view text);

// A new dynamic transducer, over new tables, of every arc that can be reached, each input label that begins with "ε"
// made "ε". State numbers stay.
RcPtr<dynatrans> zarn_to_dynamic(const zarn_trans& t);

// The opposite, over the same tables: an arc of empty input and some output gets the input "ε@" and the output's id.
RcPtr<dynatrans> zarn_mark_epsilon_outputs(const zarn_trans& t);

}  // namespace vrn
