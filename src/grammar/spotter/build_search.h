// The last step from grammar text to a phrase-spot search. The whole road, each step of which answers a Status, or
// what it makes or why it made nothing:
//
//   auto words = grammarCompile("g = hello | good_bye; prior: $g -1200; garbage: $g 500;");
//   definitions.push_back(*grammarCompileDefinition("h e l o", "hello", names, 0));   // for each word
//   auto graph = *grammarSubstitute(**words, definitions, {});
//   graphMinimize(*graph);
//   VRN_TRY(graphExpandToStates(*graph, nameSets, ChainEnds::Split, 10 * kFrameUnitsPerMs));
//   graphAddSkipArcs(*graph, nameSets, true);
//   StatusOr<RecordPtr<searchfC>> model = graphToSearchfC(*graph, nameSets, {.frameMs = 10});
//
// A caller tests each answer before it reads it; the sample leaves those tests out.
#pragma once

#include "core/base/status_or.h"
#include "grammar/spotter/phone_states.h"
#include "speech/grammar_error.h"
#include "speech/search_model.h"

namespace vrn {

// In place of an entry score offset: make an anchored search, without entry scores, duration weights or decoys.
inline constexpr int32_t kNoEntryScores = 0x7FFF;

struct SearchBuildOptions {
  float frameMs = 0;
  float wordEndBonus = 0;                      // Whole log units.
  int32_t entryScoreOffset = 0;                // Added to the prior of each initial state.
  std::span<const int16_t> stateThresholds;    // Empty, or one for each state.
  std::optional<std::string_view> svPhonemes;  // See upgradeToSVSearch.
  uint16_t flags = 0;                          // kSearch... bits.
  float svDiff = 0;
  uint32_t traceTableSize = 0;  // This and the rest are stored as they are.
  uint16_t confExpMean = 0;     // These three are all 0, or none is.
  uint16_t confGaussMean = 0;
  uint16_t confGaussSd = 0;
  float confWeight = 0;
};

// The search model of an expanded network, whose work words it overwrites. A word "nota#x" is a decoy for the word "x".
StatusOr<RecordPtr<searchfC>> graphToSearchfC(grammarGraph& graph, NameSets names, const SearchBuildOptions& options);

// Sets the work words to 0 and 1 in turn along the arcs, starting from the first entry. A failure if there is none.
Status graphColourFromEntry(grammarGraph& graph);

}  // namespace vrn
