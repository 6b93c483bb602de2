// From grammar text and a lexicon to networks and searches, in one call. A step that fails gives null and fills
// `error`.
#pragma once

#include <string>
#include <vector>

#include "grammar/compile/grammar.h"
#include "grammar/compile/pronunciation.h"
#include "grammar/compile/substitute.h"
#include "grammar/network/minimize.h"
#include "grammar/spotter/build_search.h"
#include "grammar/spotter/expand.h"

namespace vrn::test {

struct Pronounced {
  std::string word;
  std::string pronunciation;
  uint16_t net = 0;
};

inline Owned<grammarGraph> phoneNetwork(std::string_view grammar, const std::vector<Pronounced>& lexicon,
                                        NameSets names, grammarError& error, const SubstituteOptions& options = {}) {
  const auto words = grammarCompile(grammar, &error);
  if (!words) return nullptr;
  std::vector<Owned<grammarGraph>> definitions;
  for (const auto& [word, pronunciation, net] : lexicon) {
    definitions.push_back(grammarCompileDefinition(pronunciation, word, *names[net], net, &error));
    if (!definitions.back()) return nullptr;
  }
  return grammarSubstitute(*words, definitions, options, &error);
}

inline RecordPtr<searchfC> compileSearch(std::string_view grammar, const std::vector<Pronounced>& lexicon,
                                         NameSets names, grammarError& error,
                                         const SearchBuildOptions& options = {.frameMs = 10}) {
  const auto graph = phoneNetwork(grammar, lexicon, names, error);
  if (!graph) return nullptr;
  graphMinimize(*graph);
  const auto frameLength = static_cast<uint32_t>(options.frameMs * kFrameUnitsPerMs);
  if (!graphExpandToStates(*graph, names, ChainEnds::Split, frameLength, &error)) return nullptr;
  graphAddSkipArcs(*graph, names, true);
  return graphToSearchfC(*graph, names, options, &error);
}

}  // namespace vrn::test
