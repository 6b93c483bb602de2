// The bracket form of NLU lists, which the NLU elements write and edit and the result handler reads:
//
//   "{ play"  "music"  "{ artist"  "the"  "beatles"  "}"  "}"
//
// An item "{ " and a label opens a bracket (an intent or an entity), an item that is exactly "}" closes the innermost
// open one, and every other item is a word; "{" without the blank is a word too. An empty item is a word that an
// editor took out, and is passed over.
#pragma once

#include <string_view>

#include "core/base/memory.h"
#include "speech/seglist.h"

namespace vrn {

inline constexpr std::string_view kNluOpening = "{ ";
inline constexpr std::string_view kNluClosing = "}";

inline bool isNluOpening(std::string_view item) { return item.starts_with(kNluOpening); }
inline bool isNluClosing(std::string_view item) { return item == kNluClosing; }

// The label of an opening item.
inline std::string_view nluBracketLabel(std::string_view opening) { return opening.substr(kNluOpening.size()); }

inline String nluOpening(std::string_view label) {
  String item(kNluOpening);
  item += label;
  return item;
}

// One bracket of a list.
struct NluBracket {
  size_t opening;    // The index of its opening item.
  size_t end;        // Of its closing item; the item count for one that the list leaves open.
  size_t depth;      // 1 for an outermost bracket.
  size_t outermost;  // The index, in the brackets, of the outermost bracket around it; its own for one of depth 1.
  size_t children = 0;
};

// The brackets in the order of their opening items, parsed without recursion, so that any nesting is safe. A closing
// item with no bracket open ends the list.
Vector<NluBracket> nluBrackets(std::span<const Segment> items);

}  // namespace vrn
