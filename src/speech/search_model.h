// Operations on the compiled phrase-spot search.
#pragma once

#include "core/container/record.h"
#include "core/records/search.h"
#include "speech/names.h"

namespace vrn {

// A search's scores are natural logarithms with this many fraction bits.
inline constexpr int kSearchScoreBits = 5;
inline constexpr int kSearchScoreScale = 1 << kSearchScoreBits;

// A score below any that a path can have: a state with no path, a threshold that passes all, an arc never taken.
inline constexpr int16_t kNoScore = -30000;

// Whether every count, index and offset stays inside its array, so that the model can be searched without checks.
bool searchfCIsValid(const searchfC& model);

// ---- Reading the graph of a valid model.

inline const StateModel& modelOfState(const searchfC& model, uint32_t state) {
  return model.models[model.stateModel[state]];
}

// Terminated, as it lies in the markup.
inline std::string_view labelText(const searchfC& model, uint16_t label) {
  return model.markup + model.labelOffsets[label];
}

inline uint16_t backgroundOutput(const searchfC& model) { return model.outputCount - kSpecialOutputCount; }

// Where the state mask repeats; 0 if it does not.
inline uint32_t secondOutputSetStart(const searchfC& model) {
  return model.flags & kSearchSecondOutputSet ? backgroundOutput(model) : 0;
}

constexpr uint32_t listedArcCount(uint16_t count) { return count == kImplicitArc ? 0 : count; }

inline std::span<const uint32_t> listedPredecessors(const searchfC& model, uint32_t state) {
  return {model.arcs + (model.stateWord[state] & kStateArcStartMask), listedArcCount(model.predecessorCount[state])};
}

// States and labels. The second form is for whoever owns the model.
inline std::span<const uint32_t> listedSuccessors(const searchfC& model, uint32_t state) {
  const std::span before = listedPredecessors(model, state);
  return {before.data() + before.size(), listedArcCount(model.successorCount[state])};
}

inline std::span<uint32_t> editableSuccessors(searchfC& model, uint32_t state) {
  const std::span listed = listedSuccessors(model, state);
  return {model.arcs + (listed.data() - model.arcs), listed.size()};
}

inline void forEachPredecessor(const searchfC& model, uint32_t state, const auto& visit) {
  if (model.predecessorCount[state] == kImplicitArc) return visit(state + 1);
  for (const uint32_t from : listedPredecessors(model, state)) visit(from);
}

// The states that follow, without the labels.
inline void forEachSuccessor(const searchfC& model, uint32_t state, const auto& visit) {
  if (model.successorCount[state] == kImplicitArc) return visit(state - 1);
  for (const uint32_t to : listedSuccessors(model, state)) {
    if (to < model.stateCount) visit(to);
  }
}

// The words (below wordCount) and phones that the state ends.
inline void forEachLabel(const searchfC& model, uint32_t state, const auto& visit) {
  if (model.successorCount[state] == kImplicitArc) return;
  for (const uint32_t to : listedSuccessors(model, state)) {
    if (to >= model.stateCount) visit(static_cast<uint16_t>(to - model.stateCount));
  }
}

enum class LabelKind : uint8_t { Word, Phone, State };

// The most segments of a kind that a path can have, with one more word for the stretch before the phrase.
// 0 for a graph with loops, which has no such bound.
uint32_t searchfCMaxLabels(const searchfC& model, LabelKind kind);

// The range that holds `key`, given the ascending starts of the ranges: with netFirstOutput, the net of an output.
uint16_t lookupRangeIndexU16(std::span<const uint16_t> starts, uint16_t key);

// ---- Copies and conversion. The model need not be valid, but one that lacks an array it has a count for gives null.

RecordPtr<searchfC> searchfCDup(const searchfC& model);
RecordPtr<searchfC> searchfCDupWithoutSV(const searchfC& model);
RecordPtr<searchfC> convertSearchfC15(const searchfC15& model);

// `destination` owns nothing yet.
void searchfCCopyInto(searchfC& destination, const searchfC& source);

inline void searchfCDestroy(RecordPtr<searchfC>) {}
inline void searchfC15Destroy(RecordPtr<searchfC15>) {}

// For a model that lies inside another record.
inline void searchfCFreeMembers(searchfC& model) { freeArrays(model); }
inline void searchfC15FreeMembers(searchfC15& model) { freeArrays(model); }

// Derives each svOutput from its output. With two speaker-verification nets it lies in the second: at the same place
// for exponential accumulation, otherwise at that net's first output.
void searchfCAssignSvOutputs(searchfC& model);

// ---- Binding any model to other name sets.

// Moves the first net to `newNames`: each output becomes the one of the same state name there, if there is one.
void searchfCRemapNames(searchfC& model, const Names& oldNames, const Names& newNames);

// Stores the checksums of the sets that are given, where the model has one. False unless there is an entry for each
// net.
bool searchfCUpdateNamesCrcs(searchfC& model, std::span<const Names* const> names);

}  // namespace vrn
