// One NLU match, parsed. Its labels are words and brackets, as in
//
//   "{ play"  "music"  "{ song"  "yesterday"  "}"  "}"
//
// and every bracket is a slot. The outermost slots are the intents, and the innermost ones inside them the entities.
#pragma once

#include "speech/seglist.h"

namespace vrn {

struct NluSlot {
  String name;
  String path;   // The names from its intent down to itself, joined by points.
  String value;  // All labels inside it, brackets included, joined by blanks.
  float score = 0;
  Vector<size_t> children;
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

  Vector<NluSlot> slots;  // In the order of their brackets. The indices elsewhere refer to this.
  Vector<size_t> intents;
  Vector<NluEntity> entities;
};

// The value of a slot without its brackets and their names. One that opens with a bracket keeps a leading blank.
String nluPlainValue(std::string_view value);

}  // namespace vrn
