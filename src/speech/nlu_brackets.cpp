/*
 * Pairs opening and closing bracket items in one pass, using a stack of indices, and lists the
 * brackets in the order in which they open.
 */
#include "speech/nlu_brackets.h"

namespace vrn {

Vector<NluBracket> nluBrackets(std::span<const Segment> items) {
  Vector<NluBracket> brackets;
  Vector<size_t> open;  // Indices into `brackets`, the innermost last.
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string_view item = items[i].label;
    if (isNluOpening(item)) {
      const size_t outermost = open.empty() ? brackets.size() : brackets[open.front()].outermost;
      if (!open.empty()) ++brackets[open.back()].children;
      open.push_back(brackets.size());
      // The push comes first, so an outermost bracket has depth 1. A bracket that is never closed
      // keeps the end of the items as its end.
      brackets.push_back({.opening = i, .end = items.size(), .depth = open.size(), .outermost = outermost});
    } else if (isNluClosing(item)) {
      // A closing item without an open bracket ends the scan; the brackets found so far are
      // returned.
      if (open.empty()) break;
      brackets[open.back()].end = i;
      open.pop_back();
    }
  }
  return brackets;
}

}  // namespace vrn
