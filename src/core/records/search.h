// The compiled phrase-spot search: a graph of acoustic states with durations, and the labels that they lead to.
// speech/search_model.h has the operations. Scores are natural logarithms in Q5.
//
// The arcs of a state are its predecessors followed by its successors. A successor of stateCount or more is the label
// of that number less stateCount, and says that the state ends a word or a phone. States are numbered so that arcs
// lead downwards, except into the head of a loop, and a plain chain needs no arcs at all.
#pragma once

#include "core/container/description.h"

namespace vrn {

// In place of an arc count: the only predecessor is the next higher state, or the only successor the next lower.
inline constexpr uint16_t kImplicitArc = 0xFFFF;

// In place of a checksum: the search is bound to no name set.
inline constexpr uint32_t kNoNamesCrc = 0xDEADBEEF;

// The parts of searchfC::stateWord.
inline constexpr uint32_t kStateArcStartMask = (1u << 29) - 1;
inline constexpr uint32_t kStateExitBonus = 1u << 29;  // Leaving it earns the score offset of the state entered.
inline constexpr uint32_t kStateVerifiesSpeaker = 1u << 30;
inline constexpr uint32_t kStateOddParity = 1u << 31;  // With alternate frames, it rests in the odd ones.

// The bits of searchfC::flags.
inline constexpr uint16_t kSearchOffsetMode = 0x01;  // Offsets are charged every frame, not on leaving a state.
inline constexpr uint16_t kSearchSpeakerVerification = 0x02;
inline constexpr uint16_t kSearchFinalMinDuration = 0x08;    // The short penalty applies to final states too.
inline constexpr uint16_t kSearchBackgroundRelative = 0x10;  // The background score takes the offset's place.
inline constexpr uint16_t kSearchSecondOutputSet = 0x20;     // The mask is repeated for a second set of outputs.
inline constexpr uint16_t kSearchTwoSvNets = 0x40;
inline constexpr uint16_t kSearchHasConfidence = 0x80;

// What any number of search states can share.
struct StateModel {
  uint8_t minDur;  // Frames.
  uint8_t maxDur;
  uint16_t output;    // The acoustic output that scores the state.
  uint16_t svOutput;  // The one that is read for speaker verification.
  int16_t scoreOffset;
};
VRN_RECORD(StateModel, "usearch/amodel2",
           VRN_FIELD(minDur),
           VRN_FIELD(maxDur),
           VRN_FIELD(output),
           VRN_FIELD(svOutput),
           VRN_FIELD(scoreOffset));

struct searchfC {
  uint16_t modelCount;
  uint16_t initialCount;
  uint16_t finalCount;
  uint16_t entryScoreCount;      // initialCount for a spotting search, 0 for an anchored one.
  uint16_t durationWeightCount;  // 0 or finalCount.
  uint16_t wordGroupCount;       // 0 or wordCount.
  uint16_t labelCount;           // The words, then the phone labels.
  uint16_t wordCount;
  uint16_t outputCount;  // Acoustic outputs. The third from the end is the background.
  uint16_t netCount;
  uint32_t stateCount;
  uint32_t doubleBufferedCount;  // The heads of loops, which have the lowest state numbers.
  uint32_t arcCount;
  uint32_t markupSize;
  float frameMs;
  uint16_t* netFirstOutput;  // Ascending.
  uint32_t* namesCrcs;       // The checksum of each net's name set, or kNoNamesCrc.
  StateModel* models;
  uint32_t* labelOffsets;  // Into the markup.
  char* markup;            // The terminated texts of the labels.
  uint16_t* stateModel;
  uint16_t* successorCount;    // Or kImplicitArc.
  uint16_t* predecessorCount;  // Or kImplicitArc.
  uint32_t* stateWord;         // The start of the state's arcs, and its kState... flags.
  uint32_t* arcs;
  uint32_t* initialStates;  // Descending.
  uint32_t* finalStates;
  int16_t* entryScores;       // By initial state.
  uint16_t* durationWeights;  // Of the phone-duration score, by final state.
  uint16_t flags;             // kSearch... bits.
  uint32_t thresholdCount;    // 0 or stateCount.
  int16_t* stateThresholds;   // The lowest score at which each state stays alive.
  uint32_t auxCount;
  uint16_t* aux;            // Carried along; the search does not read it.
  uint16_t* wordGroups;     // By word: itself, or the word for which it is a decoy.
  int16_t nnsvThreshold;    // Speaker verification, Q10. Negative selects exponential accumulation.
  uint32_t traceTableSize;  // Back-trace nodes; 0 lets the table grow.
  uint16_t confExpMean;     // The scores of false hits are exponential, ...
  uint16_t confGaussMean;   // ... those of true hits Gaussian, ...
  uint16_t confGaussSd;
  float confWeight;  // ... and this is the share of the true ones.
};
VRN_RECORD(searchfC, "usearch/searchfC16",
           VRN_FIELD(modelCount),
           VRN_FIELD(initialCount),
           VRN_FIELD(finalCount),
           VRN_FIELD(entryScoreCount),
           VRN_FIELD(durationWeightCount),
           VRN_FIELD(wordGroupCount),
           VRN_FIELD(labelCount),
           VRN_FIELD(wordCount),
           VRN_FIELD(outputCount),
           VRN_FIELD(netCount),
           VRN_FIELD(stateCount),
           VRN_FIELD(doubleBufferedCount),
           VRN_FIELD(arcCount),
           VRN_FIELD(markupSize),
           VRN_FIELD(frameMs),
           VRN_ARRAY(netFirstOutput, netCount),
           VRN_ARRAY(namesCrcs, netCount),
           VRN_ARRAY(models, modelCount),
           VRN_ARRAY(labelOffsets, labelCount),
           VRN_ARRAY(markup, markupSize),
           VRN_ARRAY(stateModel, stateCount),
           VRN_ARRAY(successorCount, stateCount),
           VRN_ARRAY(predecessorCount, stateCount),
           VRN_ARRAY(stateWord, stateCount),
           VRN_ARRAY(arcs, arcCount),
           VRN_ARRAY(initialStates, initialCount),
           VRN_ARRAY(finalStates, finalCount),
           VRN_ARRAY(entryScores, entryScoreCount),
           VRN_ARRAY(durationWeights, durationWeightCount),
           VRN_FIELD(flags),
           VRN_FIELD(thresholdCount),
           VRN_ARRAY(stateThresholds, thresholdCount),
           VRN_FIELD(auxCount),
           VRN_ARRAY(aux, auxCount),
           VRN_ARRAY(wordGroups, wordGroupCount),
           VRN_FIELD(nnsvThreshold),
           VRN_FIELD(traceTableSize),
           VRN_FIELD(confExpMean),
           VRN_FIELD(confGaussMean),
           VRN_FIELD(confGaussSd),
           VRN_FIELD(confWeight));

// The earlier layout, which is read and converted.
struct searchfC15 {
  uint16_t modelCount;
  uint16_t initialCount;
  uint16_t finalCount;
  uint16_t entryScoreCount;
  uint16_t durationWeightCount;
  uint16_t wordGroupCount;
  uint16_t labelCount;
  uint16_t wordCount;
  uint16_t outputCount;
  uint16_t netCount;
  uint32_t stateCount;
  uint32_t doubleBufferedCount;
  uint32_t arcCount;
  uint32_t markupSize;
  float frameMs;
  uint16_t* netFirstOutput;
  uint32_t* namesCrcs;
  StateModel* models;
  uint32_t* labelOffsets;
  char* markup;
  uint16_t* stateModel;
  uint16_t* successorCount;
  uint16_t* predecessorCount;
  uint32_t* stateWord;
  uint32_t* arcs;
  uint32_t* initialStates;
  uint32_t* finalStates;
  int16_t* entryScores;
  uint16_t* durationWeights;
  uint16_t flags;
  uint32_t thresholdCount;
  int16_t* stateThresholds;
  uint32_t auxCount;
  uint16_t* aux;
  uint16_t* wordGroups;
  int16_t nnsvThreshold;
};
VRN_RECORD(searchfC15, "usearch/searchfC15",
           VRN_FIELD(modelCount),
           VRN_FIELD(initialCount),
           VRN_FIELD(finalCount),
           VRN_FIELD(entryScoreCount),
           VRN_FIELD(durationWeightCount),
           VRN_FIELD(wordGroupCount),
           VRN_FIELD(labelCount),
           VRN_FIELD(wordCount),
           VRN_FIELD(outputCount),
           VRN_FIELD(netCount),
           VRN_FIELD(stateCount),
           VRN_FIELD(doubleBufferedCount),
           VRN_FIELD(arcCount),
           VRN_FIELD(markupSize),
           VRN_FIELD(frameMs),
           VRN_ARRAY(netFirstOutput, netCount),
           VRN_ARRAY(namesCrcs, netCount),
           VRN_ARRAY(models, modelCount),
           VRN_ARRAY(labelOffsets, labelCount),
           VRN_ARRAY(markup, markupSize),
           VRN_ARRAY(stateModel, stateCount),
           VRN_ARRAY(successorCount, stateCount),
           VRN_ARRAY(predecessorCount, stateCount),
           VRN_ARRAY(stateWord, stateCount),
           VRN_ARRAY(arcs, arcCount),
           VRN_ARRAY(initialStates, initialCount),
           VRN_ARRAY(finalStates, finalCount),
           VRN_ARRAY(entryScores, entryScoreCount),
           VRN_ARRAY(durationWeights, durationWeightCount),
           VRN_FIELD(flags),
           VRN_FIELD(thresholdCount),
           VRN_ARRAY(stateThresholds, thresholdCount),
           VRN_FIELD(auxCount),
           VRN_ARRAY(aux, auxCount),
           VRN_ARRAY(wordGroups, wordGroupCount),
           VRN_FIELD(nnsvThreshold));

// The scalars of a running search, as task data stores them. No search can be resumed from them.
struct searchfV6 {
  uint16_t flags;
  int16_t weight;
  int16_t relBeam;
  int16_t absFloor;
  int16_t shortPenalty;
  int16_t longPenalty;
  uint16_t resultFlags;
  uint16_t frame;
  uint32_t frameBase;
  int16_t beam;
  int16_t best;
  uint16_t delay;
  uint32_t maskSize;
  uint16_t durWeight;
  uint16_t finalCount;
  uint32_t historyGrowth;
  uint32_t historyCapacity;
  uint8_t alternateFrames;
  uint16_t reserved1;
  uint16_t reserved2;
  uint32_t totalActive;
  uint32_t maxActive;
  uint32_t gcCount;
  uint32_t reservedCounters[7];
  uint8_t fixedTable;
  uint8_t alwaysAccept;
  uint32_t lastReportEnd;
  uint32_t pendingEnd;
  int32_t pendingScore;
  uint32_t spareBits;  // One unused value, which the stored form has twice.
  float spareFloat;
  uint16_t normalizeMode;
  uint16_t asapSlopeMilli;
  uint16_t asapOffset;
  uint16_t asapExtension;
  uint16_t asapMaxExtension;
};
VRN_RECORD(searchfV6, "usearch/searchfV6",
           VRN_FIELD(flags),
           VRN_FIELD(weight),
           VRN_FIELD(relBeam),
           VRN_FIELD(absFloor),
           VRN_FIELD(shortPenalty),
           VRN_FIELD(longPenalty),
           VRN_FIELD(resultFlags),
           VRN_FIELD(frame),
           VRN_FIELD(frameBase),
           VRN_FIELD(beam),
           VRN_FIELD(best),
           VRN_FIELD(delay),
           VRN_FIELD(maskSize),
           VRN_FIELD(durWeight),
           VRN_FIELD(finalCount),
           VRN_FIELD(historyGrowth),
           VRN_FIELD(historyCapacity),
           VRN_FIELD(alternateFrames),
           VRN_FIELD(reserved1),
           VRN_FIELD(reserved2),
           VRN_FIELD(totalActive),
           VRN_FIELD(maxActive),
           VRN_FIELD(gcCount),
           VRN_FIELD(reservedCounters),
           VRN_FIELD(fixedTable),
           VRN_FIELD(alwaysAccept),
           VRN_FIELD(lastReportEnd),
           VRN_FIELD(pendingEnd),
           VRN_FIELD(pendingScore),
           VRN_FIELD(spareBits),
           VRN_FIELD(spareFloat),
           VRN_FIELD(normalizeMode),
           VRN_FIELD(asapSlopeMilli),
           VRN_FIELD(asapOffset),
           VRN_FIELD(asapExtension),
           VRN_FIELD(asapMaxExtension));

// ---- Older layouts, which converters move one version at a time. Each is described by its differences from the next.

// The state model of versions 10 to 14, which has no output for speaker verification.
struct StateModel1 {
  uint8_t minDur;
  uint8_t maxDur;
  uint16_t output;
  int16_t scoreOffset;
};
VRN_RECORD(StateModel1, "usearch/amodel",
           VRN_FIELD(minDur),
           VRN_FIELD(maxDur),
           VRN_FIELD(output),
           VRN_FIELD(scoreOffset));

// The graph, from the state count to the final states, which versions 10 to 14 share.
#define VRN_SEARCH_GRAPH(F, A)              \
  F(uint32_t, stateCount)                   \
  F(uint32_t, doubleBufferedCount)          \
  F(uint32_t, arcCount)                     \
  F(uint32_t, markupSize)                   \
  F(float, frameMs)                         \
  A(uint16_t, netFirstOutput, netCount)     \
  A(uint32_t, namesCrcs, netCount)          \
  A(StateModel1, models, modelCount)        \
  A(uint32_t, labelOffsets, labelCount)     \
  A(char, markup, markupSize)               \
  A(uint16_t, stateModel, stateCount)       \
  A(uint16_t, successorCount, stateCount)   \
  A(uint16_t, predecessorCount, stateCount) \
  A(uint32_t, stateWord, stateCount)        \
  A(uint32_t, arcs, arcCount)               \
  A(uint32_t, initialStates, initialCount)  \
  A(uint32_t, finalStates, finalCount)      \
  A(int16_t, entryScores, entryScoreCount)

#define VRN_SEARCH_COUNTS_HEAD(F, A) \
  F(uint16_t, modelCount)            \
  F(uint16_t, initialCount)          \
  F(uint16_t, finalCount)            \
  F(uint16_t, entryScoreCount)

#define VRN_SEARCH_COUNTS_TAIL(F, A) \
  F(uint16_t, labelCount)            \
  F(uint16_t, wordCount)             \
  F(uint16_t, outputCount)           \
  F(uint16_t, netCount)

#define VRN_SEARCH_AUX(F, A) \
  F(uint32_t, auxCount)      \
  A(uint16_t, aux, auxCount)

#define VRN_SEARCH_THRESHOLDS(F, A) \
  F(uint16_t, flags)                \
  F(uint32_t, thresholdCount)       \
  A(int16_t, stateThresholds, thresholdCount)

// Version 10 has a list of 32-bit values and three words that later versions dropped.
#define VRN_SEARCH_10(F, A)                \
  VRN_SEARCH_COUNTS_HEAD(F, A)             \
  F(uint16_t, retiredCount)                \
  VRN_SEARCH_COUNTS_TAIL(F, A)             \
  VRN_SEARCH_GRAPH(F, A)                   \
  F(uint16_t, retiredWord1)                \
  F(uint16_t, retiredWord2)                \
  A(uint32_t, retiredValues, retiredCount) \
  F(uint16_t, retiredWord3)                \
  VRN_SEARCH_AUX(F, A)

#define VRN_SEARCH_11(F, A)    \
  VRN_SEARCH_COUNTS_HEAD(F, A) \
  VRN_SEARCH_COUNTS_TAIL(F, A) \
  VRN_SEARCH_GRAPH(F, A)       \
  VRN_SEARCH_THRESHOLDS(F, A)  \
  VRN_SEARCH_AUX(F, A)

#define VRN_SEARCH_12(F, A)                         \
  VRN_SEARCH_COUNTS_HEAD(F, A)                      \
  F(uint16_t, durationWeightCount)                  \
  VRN_SEARCH_COUNTS_TAIL(F, A)                      \
  VRN_SEARCH_GRAPH(F, A)                            \
  A(uint16_t, durationWeights, durationWeightCount) \
  VRN_SEARCH_THRESHOLDS(F, A)                       \
  VRN_SEARCH_AUX(F, A)

// Versions 13 and 14 add an index map over the words and a u16 list that version 15 dropped.
#define VRN_SEARCH_13(F, A)                         \
  VRN_SEARCH_COUNTS_HEAD(F, A)                      \
  F(uint16_t, durationWeightCount)                  \
  F(uint16_t, retiredCount)                         \
  F(uint16_t, wordGroupCount)                       \
  VRN_SEARCH_COUNTS_TAIL(F, A)                      \
  VRN_SEARCH_GRAPH(F, A)                            \
  A(uint16_t, durationWeights, durationWeightCount) \
  VRN_SEARCH_THRESHOLDS(F, A)                       \
  VRN_SEARCH_AUX(F, A)                              \
  A(uint16_t, retiredValues, retiredCount)          \
  A(uint16_t, wordGroups, wordGroupCount)

VRN_LISTED_RECORD(searchfC10, "usearch/searchfC10", VRN_SEARCH_10);
VRN_LISTED_RECORD(searchfC11, "usearch/searchfC11", VRN_SEARCH_11);
VRN_LISTED_RECORD(searchfC12, "usearch/searchfC12", VRN_SEARCH_12);
VRN_LISTED_RECORD(searchfC13, "usearch/searchfC13", VRN_SEARCH_13);
VRN_LISTED_RECORD(searchfC14, "usearch/searchfC14", VRN_SEARCH_13);

static_assert(containerType<searchfC10>().fieldCount == 33 && containerType<searchfC11>().fieldCount == 31);
static_assert(containerType<searchfC12>().fieldCount == 33 && containerType<searchfC14>().fieldCount == 37);

}  // namespace vrn
