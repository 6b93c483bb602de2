/*
 * Scans, decodes and compares grammar text, and builds the errors for text that is not UTF-8 or a
 * network that is too large. The decoding functions rely on the character reader leaving the
 * length at 0 when it fails, and turn that into an error with an excerpt.
 */
#include "grammar/compile/characters.h"

#include <algorithm>

#include "core/util/utf8.h"

namespace vrn {

size_t skipGrammarSpace(std::string_view text, size_t position) {
  // When only white space is left the search gives npos, the largest value, and min turns it into
  // the text's size.
  return std::min(text.find_first_not_of(kGrammarSpace, position), text.size());
}

std::optional<std::string_view> labelArgument(std::string_view label) {
  const size_t mark = label.find('%');
  if (mark == label.npos) return std::nullopt;
  const std::string_view argument = label.substr(mark + 1);
  // Both "a%b" and "a%%b" give "b"; "a%" gives an empty argument, which differs from having none.
  return argument.starts_with('%') ? argument.substr(1) : argument;
}

String excerpt(std::string_view text) { return String(text.substr(0, sizeof(grammarError::text))); }

Status networkTooLarge() { return grammarFailure(GRM_E_SEARCH_SIZE, "Network too large"); }

namespace {

Status undecodable(std::string_view text) { return grammarFailure(GRM_E_UTF8_DECODE, "%s", excerpt(text).c_str()); }

}  // namespace

StatusOr<size_t> utf8_decodeChar(std::string_view text, uint32_t& codePoint) {
  size_t length = 0;
  codePoint = utf8_getNextChar(text, length);
  if (length == 0) return undecodable(text);
  return length;
}

size_t utf8_encodeChar(uint32_t codePoint, std::span<char> buffer) {
  size_t length = 0;
  utf8_putChar(codePoint, buffer, length);
  return length;
}

bool utf8_equal(std::string_view a, std::string_view b) {
  size_t inA = 0;
  size_t inB = 0;
  while (inA < a.size() || inB < b.size()) {
    const uint32_t character = utf8_getNextChar(a, inA);
    if (character == kNoCharacter || character != utf8_getNextChar(b, inB)) return false;
  }
  return true;
}

StatusOr<size_t> utf8_length(std::string_view text) {
  for (size_t position = 0; position < text.size();) {
    size_t length = 0;
    (void)utf8_getNextChar(text.substr(position), length);
    // The excerpt starts at the character that failed, not at the start of the text.
    if (length == 0) return undecodable(text.substr(position));
    position += length;
  }
  return text.size();
}

}  // namespace vrn
