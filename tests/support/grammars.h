// From grammar text and a lexicon to networks and searches, in one call. A step that fails gives null and fills
// `error` with its failure.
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

// The value, or an empty one with the failure in the record; a success clears it.
template <typename T>
T recorded(StatusOr<T> answer, grammarError& error) {
  grammarErrorClear(&error);
  if (!answer.ok()) grammarErrorSet(&error, answer.status());
  return std::move(answer).valueOr(T{});
}
inline bool recorded(const Status& status, grammarError& error) {
  grammarErrorClear(&error);
  return status.ok() || grammarErrorSet(&error, status);
}

inline Owned<grammarGraph> phoneNetwork(std::string_view grammar, const std::vector<Pronounced>& lexicon,
                                        NameSets names, grammarError& error, const SubstituteOptions& options = {}) {
  const auto words = recorded(grammarCompile(grammar), error);
  if (!words) return nullptr;
  std::vector<Owned<grammarGraph>> definitions;
  for (const auto& [word, pronunciation, net] : lexicon) {
    definitions.push_back(recorded(grammarCompileDefinition(pronunciation, word, *names[net], net), error));
    if (!definitions.back()) return nullptr;
  }
  return recorded(grammarSubstitute(*words, definitions, options), error);
}

inline RecordPtr<searchfC> compileSearch(std::string_view grammar, const std::vector<Pronounced>& lexicon,
                                         NameSets names, grammarError& error,
                                         const SearchBuildOptions& options = {.frameMs = 10}) {
  const auto graph = phoneNetwork(grammar, lexicon, names, error);
  if (!graph) return nullptr;
  graphMinimize(*graph);
  const auto frameLength = static_cast<uint32_t>(options.frameMs * kFrameUnitsPerMs);
  if (!recorded(graphExpandToStates(*graph, names, ChainEnds::Split, frameLength), error)) return nullptr;
  graphAddSkipArcs(*graph, names, true);
  return recorded(graphToSearchfC(*graph, names, options), error);
}

}  // namespace vrn::test
