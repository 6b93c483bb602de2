// One NLU match, parsed. Its labels are words and brackets, as in
//
//   "{ play"  "music"  "{ song"  "yesterday"  "}"  "}"
//
// and every bracket is a slot. The outermost slots are the intents, and the innermost ones inside them the entities.
//
// Parsing takes time in proportion to the labels, however deep they nest: a slot's value is a span of the match's
// text, and its path is spelt out only when asked for.
#pragma once

#include <cstdint>
#include <string_view>

#include "speech/seglist.h"

namespace vrn {

struct NluSlot {
  static constexpr size_t kNoParent = SIZE_MAX;

  String name;
  float score = 0;
  Vector<size_t> children;
  size_t parent = kNoParent;  // The slot it lies in.
  size_t pathSize = 0;        // Of its path: the names from its intent down to itself, joined by points.
  size_t valueBegin = 0;      // Its value, all labels inside it, brackets included, joined by blanks, in the text.
  size_t valueSize = 0;
};

struct NluEntity {
  String name;  // The slot's path below its intent. Repeats of a name end in ":1", ":2" and so on.
  size_t slot;
};

struct NluMatch {
  NluMatch() = default;

  // A bracket that is left open ends with the list, and one closed too many ends the match.
  explicit NluMatch(const seglist& labels);

  // The first that fits; null if none does.
  const NluSlot* findSlot(std::string_view path) const;
  const NluSlot* findEntity(std::string_view name) const;

  std::string_view value(const NluSlot& slot) const {
    return std::string_view(text).substr(slot.valueBegin, slot.valueSize);
  }
  String path(const NluSlot& slot) const;

  Vector<NluSlot> slots;  // In the order of their brackets. The indices elsewhere refer to this.
  Vector<size_t> intents;
  Vector<NluEntity> entities;
  String text;  // The labels of the match, joined by blanks.
};

// The value of a slot without its brackets and their names. One that opens with a bracket keeps a leading blank.
String nluPlainValue(std::string_view value);

}  // namespace vrn
