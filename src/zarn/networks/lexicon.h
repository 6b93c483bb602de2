// The lexicon transducer L, from phone sequences to words, built from pronunciation text:
//
//   read   r iy d
//   reed   r iy d
//   read(2) r eh d
//   # a comment
//
// Each line holds a word and its phones, parted by blanks. A word ends at its first "(", so "read(2)" is a further
// pronunciation of "read". Words that share a pronunciation get the disambiguation symbols "#0", "#1", ... after
// their phones, so that L stays determinizable.
//
// Besides the word chains, L has fixed states for the sentence start and the pause between words:
//
//   0 -#0:<s>-> 1 (final) -.-> 2 -.-> 3 -ε-> 0,   3 -.pau:<wp>-> 4 -#3-> 5 (final) -ε-> 0
//
// with state 0 the start, every chain going from 0 to 1, and the loop "*0":"!0" on 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/memory.h"
#include "core/collections/byte_hash.h"
#include "core/records/names.h"
#include "zarn/graph/trans.h"

namespace vrn {

// Names that pronunciations may use in place of a phone: the categories of an acoustic model's name set.
class zarn_phone_map {
 public:
  zarn_phone_map();

  void add(std::string_view name, std::string_view replacement);
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  uhash index_;  // Name to the position of its replacement.
  Vector<String> replacements_;
};

// Every category of the set that has a duration range (both ends non-zero) maps to the name of its phone.
Owned<zarn_phone_map> zarn_am_phone_map(const Names& names);

// Builds L over the given tables (null ones are made) and answers the largest number of words that share one
// pronunciation, 0 without words. Lines that do not hold a word and a pronunciation are skipped. A phone that the
// map knows is replaced. With `minimize`, or with a non-zero `closure`, L is minimized; with a closure it then returns
// from every final state to the start, and becomes a nano transducer whose lookahead index takes the closure value.
uint64_t zarn_lexicon_from_text(std::string_view text, TransPtr& lexicon, zarn_symtab* inputs, zarn_symtab* outputs,
                                const zarn_phone_map* map, uint32_t closure, bool minimize);

inline constexpr uint64_t kLexiconUnreadable = 0xFFFFFFFF;

// The same for the text of a file, without map, closure or minimization; kLexiconUnreadable, and no transducer, when
// the file cannot be read.
uint64_t zarn_lexicon_from_file(const char* path, TransPtr& lexicon, zarn_symtab* inputs, zarn_symtab* outputs);

}  // namespace vrn
