// The orthographic normaliser: rewrites a word, character by character, through rules that look at the classes of
// the characters around each. A map comes from a model, so a group or output that makes no sense is passed over.
#pragma once

#include <optional>

#include "core/base/memory.h"

namespace vrn {

// The rules of one context width, in an open-addressed table. A slot holds the class codes of the window, and then the
// offset of the rule's output, most significant byte first. A slot whose codes are all zero is empty.
struct LetterRuleGroup {
  uint8_t leftContext = 0;   // Codes before the current one.
  uint8_t rightContext = 0;  // Codes after it.
  uint8_t slotSize = 0;      // Bytes.
  uint16_t slotCount = 0;    // The modulus of the hash.
  Vector<uint8_t> table;
};

struct LetterMap {
  uint8_t codeWidth = 1;           // Bytes of a class code, least significant first.
  uint8_t valueWidth = 1;          // Bytes of an output offset.
  Vector<uint32_t> codePoints;     // Ascending. A character's class is its index, which is never 0.
  Vector<int32_t> outputs;         // The code point of each output symbol.
  String strings;                  // The rules' outputs: terminated sequences of symbol numbers in UTF-8.
  Vector<LetterRuleGroup> groups;  // Tried in order.
};

// Characters without a class, and those that no rule matches, are dropped.
String letterMapApply(const LetterMap& map, std::string_view word);

// The output of the first rule that matches at the code which starts at byte `position`.
std::optional<std::string_view> letterMapFindRule(const LetterMap& map, std::span<const uint8_t> codes,
                                                  size_t position);

inline void letterMapFree(Owned<LetterMap>) {}

}  // namespace vrn
