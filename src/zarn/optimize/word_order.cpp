/*
 * Reorders UTF-8 text in place by reversing it twice at different levels, so no second buffer is
 * needed.
 */
#include "zarn/optimize/word_order.h"

#include <algorithm>

namespace vrn {
namespace {

constexpr bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

void zarn_utf8_reverse(std::span<char> text) {
  // Reversing each character's bytes first makes the reversal of the whole range restore them.
  for (size_t start = 0; start < text.size();) {
    // Taking one byte unconditionally advances the loop even if the text begins with a
    // continuation byte.
    size_t end = start + 1;
    while (end < text.size() && isContinuation(text[end])) ++end;
    std::reverse(text.begin() + static_cast<ptrdiff_t>(start), text.begin() + static_cast<ptrdiff_t>(end));
    start = end;
  }
  std::ranges::reverse(text);
}

void zarn_reverse_word_order(std::span<char> text) {
  zarn_utf8_reverse(text);
  for (size_t start = 0; start < text.size();) {
    if (text[start] == ' ') {
      ++start;
      continue;
    }
    size_t end = start;
    while (end < text.size() && text[end] != ' ') ++end;
    // "ab cd" is "dc ba" by now; turning each word back gives "cd ab".
    zarn_utf8_reverse(text.subspan(start, end - start));
    start = end;
  }
}

}  // namespace vrn
