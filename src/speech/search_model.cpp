/*
 * Checks that a compiled search can be read without bounds tests, then measures, copies and
 * rebinds it. searchfCIsValid has to pass before searchfCMaxLabels or the header's graph readers
 * index the arrays. Its size checks run first, because the later ones read the markup and the
 * per-state counts on the strength of them. The copying and binding functions also take a model
 * that has not passed.
 */
#include "speech/search_model.h"

#include <algorithm>
#include <cstring>

namespace vrn {
namespace {

constexpr float kLongestFrameMs = UINT16_MAX;

bool isAbsentOrOfLength(const void* array, uint32_t count, uint32_t length) {
  return count == 0 || (array && count == length);
}

template <typename Index>
bool areAllBelow(const Index* array, uint32_t count, uint32_t limit) {
  return isWhole(array, count) && std::all_of(array, array + count, [&](Index index) { return index < limit; });
}

bool hasSoundSizes(const searchfC& m) {
  // The floor on outputCount keeps the subtraction in backgroundOutput from going below 0, and
  // wordCount is held within labelCount because words are the first labels.
  return m.outputCount >= kSpecialOutputCount && m.frameMs >= 1 && m.frameMs <= kLongestFrameMs &&
         m.wordCount <= m.labelCount && m.stateCount <= kStateArcStartMask && m.doubleBufferedCount <= m.stateCount &&
         isWhole(m.netFirstOutput, m.netCount) && isWhole(m.namesCrcs, m.netCount) && isWhole(m.models, m.modelCount) &&
         isWhole(m.markup, m.markupSize) && isWhole(m.arcs, m.arcCount) && isWhole(m.successorCount, m.stateCount) &&
         isWhole(m.predecessorCount, m.stateCount) && isWhole(m.stateWord, m.stateCount) &&
         isAbsentOrOfLength(m.entryScores, m.entryScoreCount, m.initialCount) &&
         isAbsentOrOfLength(m.durationWeights, m.durationWeightCount, m.finalCount) &&
         isAbsentOrOfLength(m.stateThresholds, m.thresholdCount, m.stateCount) &&
         isAbsentOrOfLength(m.wordGroups, m.wordGroupCount, m.wordCount);
}

bool hasSoundIndices(const searchfC& m) {
  // A label must start at or before the last NUL to be terminated. With that NUL at index 2 of 5
  // bytes, offsets 0 to 2 pass; with none, npos + 1 wraps to 0 and no offset does.
  const auto terminatedMarkup = static_cast<uint32_t>(std::string_view(m.markup, m.markupSize).rfind('\0') + 1);
  return areAllBelow(m.labelOffsets, m.labelCount, terminatedMarkup) &&
         areAllBelow(m.stateModel, m.stateCount, m.modelCount) &&
         areAllBelow(m.initialStates, m.initialCount, m.stateCount) &&
         areAllBelow(m.finalStates, m.finalCount, m.stateCount) &&
         areAllBelow(m.wordGroups, m.wordGroupCount, m.wordCount) &&
         std::ranges::all_of(arrayOf(m.models, m.modelCount),
                             [&](const StateModel& record) { return record.output < m.outputCount; });
}

// Each state has arcs of its own. If all could claim the same ones, a small file could ask for any amount of work.
bool arcsSuffice(const searchfC& m) {
  // 64 bits, as the 16-bit counts of many states can add up to more than 32 bits hold.
  uint64_t claimed = 0;
  for (uint32_t state = 0; state < m.stateCount; ++state) {
    claimed += listedArcCount(m.predecessorCount[state]) + listedArcCount(m.successorCount[state]);
  }
  return claimed <= m.arcCount;
}

bool hasSoundArcs(const searchfC& m, uint32_t state) {
  // An implicit predecessor is state + 1 and an implicit successor state - 1, so the last state
  // cannot have the one, nor state 0 the other.
  if (m.predecessorCount[state] == kImplicitArc && state == m.stateCount - 1) return false;
  if (m.successorCount[state] == kImplicitArc && state == 0) return false;

  const uint32_t start = m.stateWord[state] & kStateArcStartMask;
  const uint32_t predecessors = listedArcCount(m.predecessorCount[state]);
  const uint32_t successors = listedArcCount(m.successorCount[state]);
  // Successors may also be labels, numbered on from the states: with 10 states and 4 labels, 0 to
  // 9 are states and 10 to 13 labels.
  return start + predecessors + successors <= m.arcCount && areAllBelow(m.arcs + start, predecessors, m.stateCount) &&
         areAllBelow(m.arcs + start + predecessors, successors, m.stateCount + m.labelCount);
}

}  // namespace

bool searchfCIsValid(const searchfC& model) {
  if (!hasSoundSizes(model) || !hasSoundIndices(model) || !arcsSuffice(model)) return false;
  for (uint32_t state = 0; state < model.stateCount; ++state) {
    if (!hasSoundArcs(model, state)) return false;
  }
  return true;
}

uint32_t searchfCMaxLabels(const searchfC& model, LabelKind kind) {
  if (model.doubleBufferedCount != 0) return 0;

  // Going up through the states has mostFrom ready for a successor of lower number, as the
  // implicit one is. In a chain 2, 1, 0 whose state 0 ends a word, State gives 1, 2 and 3 for
  // states 0, 1 and 2; Word gives 1 for each, returned as 2.
  Vector<uint32_t> mostFrom(model.stateCount);
  for (uint32_t state = 0; state < model.stateCount; ++state) {
    uint32_t most = 0;
    forEachSuccessor(model, state, [&](uint32_t to) { most = std::max(most, mostFrom[to]); });
    forEachLabel(model, state, [&](uint16_t label) {
      most += kind == (label < model.wordCount ? LabelKind::Word : LabelKind::Phone);
    });
    mostFrom[state] = most + (kind == LabelKind::State);
  }

  uint32_t most = 0;
  for (const uint32_t state : arrayOf(model.initialStates, model.initialCount)) most = std::max(most, mostFrom[state]);
  return most + (kind == LabelKind::Word);
}

uint16_t lookupRangeIndexU16(std::span<const uint16_t> starts, uint16_t key) {
  // Starts 0, 100, 250 and key 120 give 1. An empty list gives 0, and a key beyond the last start
  // gives the last index.
  uint16_t index = 0;
  while (index + 1U < starts.size() && key >= starts[index + 1]) ++index;
  return index;
}

RecordPtr<searchfC> searchfCDup(const searchfC& model) { return cloneRecord(model); }

RecordPtr<searchfC> searchfCDupWithoutSV(const searchfC& model) {
  RecordPtr<searchfC> copy = searchfCDup(model);
  if (copy) copy->flags &= ~(kSearchSpeakerVerification | kSearchTwoSvNets);
  return copy;
}

RecordPtr<searchfC> convertSearchfC15(const searchfC15& model) {
  // The later layout only appends fields, so the common ones can be lent as they lie.
  constexpr size_t kCommonSize = offsetof(searchfC15, nnsvThreshold) + sizeof model.nnsvThreshold;
  static_assert(offsetof(searchfC, nnsvThreshold) == offsetof(searchfC15, nnsvThreshold));
  // The fields past the common part stay zero. The array pointers in it are still those of
  // `model`, so it serves only as the source of the copy.
  searchfC lent{};
  std::memcpy(&lent, &model, kCommonSize);
  return searchfCDup(lent);
}

void searchfCCopyInto(searchfC& destination, const searchfC& source) {
  // A search that cannot be copied leaves its copy all zeros.
  static_cast<void>(copyInto(containerType<searchfC>(), &destination, &source));
}

void searchfCAssignSvOutputs(searchfC& model) {
  for (StateModel& record : std::span(model.models, model.models ? model.modelCount : 0)) {
    record.svOutput = record.output;
    if (model.flags & kSearchTwoSvNets) {
      // With outputCount 500 and output 20 this is 520 for a negative threshold, otherwise 500.
      record.svOutput = static_cast<uint16_t>(model.outputCount + (model.nnsvThreshold < 0 ? record.output : 0));
    }
  }
}

void searchfCRemapNames(searchfC& model, const Names& oldNames, const Names& newNames) {
  if (!arrayOf(model.namesCrcs, model.netCount).empty()) model.namesCrcs[0] = namesCrc(newNames);

  const auto outputCount = static_cast<uint16_t>(newNames.stateCount + newNames.extraOutputCount);
  for (StateModel& record : std::span(model.models, model.models ? model.modelCount : 0)) {
    if (record.output < oldNames.stateNameCount) {
      record.output = namesFindState(newNames, namesStateName(oldNames, record.output)).value_or(record.output);
    }
    // outputCount must stay the old one until the loop ends, since it tells the two nets apart.
    // When it goes from 500 to 620, an svOutput of 520 becomes 640.
    const bool secondNet = record.svOutput >= model.outputCount;
    record.svOutput =
        secondNet ? static_cast<uint16_t>(outputCount + record.svOutput - model.outputCount) : record.output;
  }
  model.outputCount = outputCount;
}

bool searchfCUpdateNamesCrcs(searchfC& model, std::span<const Names* const> names) {
  // Both tests come before the first write, so false leaves the model unchanged.
  if (names.size() != model.netCount || !isWhole(model.namesCrcs, model.netCount)) return false;
  for (size_t net = 0; net < names.size(); ++net) {
    if (names[net] && model.namesCrcs[net] != kNoNamesCrc) model.namesCrcs[net] = namesCrc(*names[net]);
  }
  return true;
}

}  // namespace vrn
