// Compiles grammar text into a network of words.
//
//   digit = one | two;
//   call = dial <$digit%number>;      the last definition is the grammar
//   prior: $digit -300;               attributes follow the definitions
//
// A reference "$name" stands for an earlier definition; "%text" after it, or after a word, is what to report in place
// of the words. Of several attribute statements that match a word the most specific wins, and the first among equals.
#pragma once

#include "grammar/compile/statements.h"
#include "grammar/network/graph.h"

namespace vrn {

struct PhonologyStatement {
  String ruleName;
  PhonologyMode kind;
};

using phonologyList = Vector<PhonologyStatement>;

// Whether each label keeps the definitions that it came through, as in "one,digit,number".
enum class InstancePaths : bool { Strip, Keep };

// `widorder` and `phonology` receive those statements, and may be null to drop them.
StatusOr<Owned<grammarGraph>> grammarCompile(std::string_view text, InstancePaths paths, Owned<widorderList>* widorder,
                                             phonologyList* phonology);

inline StatusOr<Owned<grammarGraph>> grammarCompile(std::string_view text) {
  return grammarCompile(text, InstancePaths::Strip, nullptr, nullptr);
}

void graphStripInstancePaths(grammarGraph& graph);

}  // namespace vrn
