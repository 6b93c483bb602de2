// Reversing the order of the words of a label text, as a reversed transducer reads its multi-word outputs.
#pragma once

#include <span>

namespace vrn {

// Reverses the characters of a UTF-8 text in place; each character keeps its bytes in order.
void zarn_utf8_reverse(std::span<char> text);

// Reverses in place the order of the blank-separated words of a UTF-8 text; each word keeps its characters in order.
// Blanks keep their mirrored places, so a trailing blank becomes a leading one.
void zarn_reverse_word_order(std::span<char> text);

}  // namespace vrn
