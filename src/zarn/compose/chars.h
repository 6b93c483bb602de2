// Texts read as sequences of single UTF-8 characters: whether a transducer accepts one, and the smallest transducer
// that accepts exactly one.
#pragma once

#include <cstdint>
#include <string_view>

#include "zarn/graph/trans.h"

namespace vrn {

// Whether t accepts the text character by character. In t an input "." matches any one character, "\." a literal
// dot, and any other label only itself.
bool zarn_accepts_chars(zarn_trans& t, std::string_view text);

// A minimized acceptor of the text's characters in order, blanks left out, over new tables.
TransPtr zarn_chars_grammar(std::string_view text);

// The bytes of the character that this byte begins: 1 below 0x80, 2 below 0xE0, 3 below 0xF0, else 4.
uint32_t zarn_utf8_char_length(uint32_t firstByte);

// Copies up to n characters and a NUL into the buffer, stopping before a character that would reach its end; answers
// the characters copied. A character cut short by the end of the text ends there.
uint64_t zarn_utf8_copy_chars(char* buffer, uint64_t size, std::string_view text, uint64_t n);

}  // namespace vrn
