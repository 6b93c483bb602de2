// Turns a network of words into one of phones.
#pragma once

#include "core/base/status_or.h"
#include "grammar/network/graph.h"
#include "speech/grammar_error.h"

namespace vrn {

struct SubstituteOptions {
  bool useArguments = true;  // A word "a%b" is reported as "b".
  bool wordFirst = false;    // A word's label follows its first phones, not its last.
};

// Puts in the place of each word the first definition (see grammarCompileDefinition) of its name and net. The phones
// come first, in the order of the words, then one label for each text that is reported.
StatusOr<Owned<grammarGraph>> grammarSubstitute(const grammarGraph& words,
                                                std::span<const Owned<grammarGraph>> definitions,
                                                const SubstituteOptions& options);

}  // namespace vrn
