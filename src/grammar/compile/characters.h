// The characters of grammar text. All that have a meaning are ASCII, so a text that has been found to be UTF-8 can be
// scanned byte by byte.
#pragma once

#include <optional>

#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "core/util/text.h"
#include "speech/grammar_error.h"

namespace vrn {

inline constexpr std::string_view kGrammarSpace = " \t\n\r";
inline constexpr char kEscape = '\\';

constexpr bool isGrammarSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first position from `position` on that holds no white space, or the size of the text.
size_t skipGrammarSpace(std::string_view text, size_t position);

// What follows the first '%' or "%%" of a label.
std::optional<std::string_view> labelArgument(std::string_view label);

// As much of a text as an error record can show, terminated.
String excerpt(std::string_view text);

// GRM_E_SEARCH_SIZE, for a network beyond kMaxGraphFootprint.
Status networkTooLarge();

// The bytes of the first character, or GRM_E_UTF8_DECODE.
StatusOr<size_t> utf8_decodeChar(std::string_view text, uint32_t& codePoint);

// The bytes written; 0 for a code point of more than 21 bits.
size_t utf8_encodeChar(uint32_t codePoint, std::span<char> buffer);

// Whether both decode, and to the same characters.
bool utf8_equal(std::string_view a, std::string_view b);

// The size in bytes of a text that decodes, or GRM_E_UTF8_DECODE.
StatusOr<size_t> utf8_length(std::string_view text);

}  // namespace vrn
