/*
 * Cuts texts into UTF-8 characters by their first bytes and hands them, one at a time, to a
 * bounded copy or to a builder of linear chains with one step per character. The acceptance test
 * composes its chain with the transducer and looks for a final state in the result. The grammar
 * builder minimizes its chain instead.
 */
#include "zarn/compose/chars.h"

#include <algorithm>
#include <cstring>

#include "zarn/compose/compose.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/optimize/minimize.h"

namespace vrn {
namespace {

// The characters of a text; a last one cut short ends with the text.
template <typename Fn>
void forEachChar(std::string_view text, Fn&& fn) {
  for (size_t at = 0; at < text.size();) {
    // The length comes from the first byte alone, so the minimum keeps a cut character inside the
    // text: a lone 0xC3 at the end asks for 2 bytes and gets 1. It is at least 1, so the loop
    // always advances.
    const size_t length = std::min<size_t>(zarn_utf8_char_length(static_cast<uint8_t>(text[at])), text.size() - at);
    fn(text.substr(at, length));
    at += length;
  }
}

}  // namespace

uint32_t zarn_utf8_char_length(uint32_t firstByte) {
  if (firstByte < 0x80) return 1;
  if (firstByte < 0xE0) return 2;
  if (firstByte < 0xF0) return 3;
  return 4;
}

uint64_t zarn_utf8_copy_chars(char* buffer, uint64_t size, std::string_view text, uint64_t n) {
  if (size == 0) return 0;
  uint64_t used = 0;
  uint64_t copied = 0;
  bool full = false;
  // The copy ends at the first character that does not fit: a shorter one after it is not taken in its place.
  forEachChar(text, [&](std::string_view ch) {
    if (full || copied == n) return;
    // The >= keeps one byte free for the NUL: with size 4 and "abcd", three letters fit and "d"
    // stops at 3 + 1 >= 4.
    if (used + ch.size() >= size) {
      full = true;
      return;
    }
    std::memcpy(buffer + used, ch.data(), ch.size());
    used += ch.size();
    ++copied;
  });
  buffer[used] = '\0';
  return copied;
}

bool zarn_accepts_chars(zarn_trans& t, std::string_view text) {
  zarn_symtab* table = zarn_input_symbols(t);
  // One table serves both sides, because composeTrans demands that the chain's output table be the
  // same object as t's input table.
  const RcPtr<dynatrans> chars = zarn_dynatrans_new(table, table);
  uint32_t state = 0;
  forEachChar(text, [&](std::string_view ch) {
    const String character(ch);
    // Two parallel arcs per character let t match it either literally or through its wildcard; a
    // dot in the text is written "\." so that it stays distinct from that wildcard.
    zarn_add_arc(*chars, state, state + 1, character.c_str(), ch == "." ? "\\." : character.c_str(), 0);
    zarn_add_arc(*chars, state, state + 1, character.c_str(), ".", 0);
    ++state;
  });
  zarn_add_final(*chars, state);
  const ZarnOr<TransPtr> composed = composeTrans(*chars, t);
  if (!composed.ok() || !*composed) return false;
  // Called for its effect: a composition begins with only its start pairs expanded, and the final
  // states are complete only after the rest is.
  zarn_num_states(**composed);
  return !zarn_final_states(**composed).empty();
}

TransPtr zarn_chars_grammar(std::string_view text) {
  const RcPtr<dynatrans> chain = zarn_dynatrans_new();
  uint32_t state = 0;
  forEachChar(text, [&](std::string_view ch) {
    // A blank adds no state, so "a b" gives 0 -a-> 1 -b-> 2 with 2 final; an empty text leaves
    // state 0 final without arcs.
    if (ch == " ") return;
    const String character(ch);
    zarn_add_arc(*chain, state, state + 1, character.c_str(), character.c_str(), 0);
    ++state;
  });
  zarn_add_final(*chain, state);
  return zarn_minimize(*chain);
}

}  // namespace vrn
