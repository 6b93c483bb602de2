// The grammar-specification reader: a text of named rules, each a regular expression over labels, becomes a weighted
// transducer of the dynamic kind. The last rule of the text is the grammar; the others are substituted into it.
//
//   digit = 0 | 1 | 2 ;
//   g = <s> $digit+ ( point:. $digit )? </s>/0.5 ;
//
// A label is 'input:output/weight'; an empty side is "ε". Operators are '^' (concatenation, which adjacent operands
// also get), '|', the postfix '*', '+' and '?', '(' ')' and '[' ']' for an optional part. '$name' refers to a rule,
// '$name:out' gives it the single output out, '$name/w' adds a weight. '#' starts a comment; a backslash makes the
// next special character part of a label.
//
// The reader never prints: a failure is a ZarnStatus whose message names the fault and its line and column, those of
// the full text (or, with a position table, of the source that the text was generated from).
#pragma once

#include <optional>
#include <string_view>

#include "core/base/memory.h"
#include "core/util/zarn_error.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

inline constexpr ZarnCode kRegexSyntaxError = zarnCode(ZarnComponent::RegexParser);
inline constexpr ZarnCode kRegexNoRules = zarnCode(ZarnKind::MissingSemicolon, ZarnComponent::RegexParser);
inline constexpr ZarnCode kRegexUndefinedRule = zarnCode(ZarnKind::BadData, ZarnComponent::RegexParser);
inline constexpr ZarnCode kRegexWarnings = zarnCode(ZarnKind::WarningsFollow);
// The grammar would hold more tokens than the reader was allowed.
inline constexpr ZarnCode kRegexTooLarge = zarnCode(ZarnKind::OutOfMemory, ZarnComponent::RegexParser);

// The longest token, and the longest rule name with its '$'.
inline constexpr size_t kMaxRegexToken = 1023;

// The most tokens (labels and operators) that a grammar may hold once its rules are substituted, unless the caller
// says otherwise: far above any grammar written by hand, or a list of phrases, but a bound on rules that double.
inline constexpr uint64_t kRegexTokenLimit = uint64_t{1} << 24;

struct zarn_semantics_positions;  // grammar/transducer/semantics_positions.h

// What a successful read made: the transducer, and what the reader found doubtful in a text that it could still read.
struct RegexRead {
  RcPtr<dynatrans> transducer;  // Never null.
  // Success, or kRegexWarnings with the warnings as its message, a line each.
  ZarnStatus warning;
};

// Reads grammar-specification text. Null tables are made anew; tables given receive every label of the text. With a
// position table, messages give the lines and columns of the source that the text was generated from. A grammar of more
// than `tokenLimit` tokens once its rules are substituted fails with kRegexTooLarge before any of it is built.
ZarnOr<RegexRead> readRegex(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                            const zarn_semantics_positions* positions = nullptr,
                            uint64_t tokenLimit = kRegexTokenLimit);

// A reader's answer in the form of the named operations below: the transducer or null, with the code (0, an error
// code or kRegexWarnings) and the message of the failure or the warnings, or nothing; either out may be null.
RcPtr<dynatrans> splitRegexRead(ZarnOr<RegexRead> read, ZarnCode* code, std::optional<String>* message);

RcPtr<dynatrans> zarn_read_regex(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                                 ZarnCode* code = nullptr, std::optional<String>* message = nullptr);
RcPtr<dynatrans> zarn_read_regex_symbols(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs);
RcPtr<dynatrans> zarn_read_regex_simple(std::string_view text);
RcPtr<dynatrans> zarn_read_regex_mapped(std::string_view text, zarn_symtab* inputs, zarn_symtab* outputs,
                                        ZarnCode* code, std::optional<String>* message,
                                        const zarn_semantics_positions* positions);

// Reads a whole file into zarn_read_regex: 0x3000000, with `result` and `message` untouched, when it cannot be read.
ZarnCode zarn_read_regex_file(RcPtr<dynatrans>& result, std::optional<String>& message, const char* name,
                              zarn_symtab* inputs, zarn_symtab* outputs);

// A label token cut into its parts, which are still escaped. `output` is null without a ':' that splits.
struct RegexLabel {
  std::string_view input;
  std::optional<std::string_view> output;
  float weight = 0;
};
RegexLabel zarn_split_label(std::string_view token);

// Copies the text into the buffer, dropping the backslash before any of the characters that the format escapes.
// Writes at most size - 1 bytes and the terminator, never part of a UTF-8 character, and answers the length.
size_t zarn_unescape_label(std::span<char> buffer, std::string_view text);

}  // namespace vrn
