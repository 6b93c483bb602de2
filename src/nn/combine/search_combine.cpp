/*
 * Joins two single-net searches into one that holds both graphs side by side. combineSearches
 * refuses pairs that do not match or would overflow a count, allocates the result at full size,
 * and copies each search in, shifted by its Placement. Outputs are renumbered so that the regular
 * ones of the second follow those of the first and both share one background output. Labels run
 * from the words of both to the phones of both, and arcs that end in a label are rewritten to
 * match.
 */
#include "nn/combine/search_combine.h"

namespace vrn {
namespace {

// Both searches must agree on these. Of the other flags the combined search takes the union,
// except for kSearchHasConfidence.
constexpr uint16_t kScoringFlags = kSearchOffsetMode | kSearchFinalMinDuration | kSearchBackgroundRelative;
constexpr const char* kTooLarge = "Combined search is too large";

bool fitTogether(const searchfC& a, const searchfC& b) {
  const int largest =
      std::max({a.modelCount + b.modelCount, a.initialCount + b.initialCount, a.finalCount + b.finalCount,
                a.labelCount + b.labelCount, backgroundOutput(a) + b.outputCount});
  // 40000 and 30000 labels make 70000, more than 65535, and are refused; the 16-bit members of
  // Placement rely on this. Arcs are added in 64 bits so that the sum cannot wrap to a small one.
  return largest <= UINT16_MAX && a.stateCount + b.stateCount <= kStateArcStartMask &&
         uint64_t{a.arcCount} + b.arcCount <= kStateArcStartMask;
}

const char* findMismatch(const searchfC& a, const searchfC& b) {
  if ((a.flags ^ b.flags) & kScoringFlags) return "Search flags do not match";
  if (a.netCount != 1 || b.netCount != 1) return "Hybrid nets are not supported";
  if (a.doubleBufferedCount != 0 || b.doubleBufferedCount != 0) return "Recurrent graphs are not supported";
  if (a.frameMs != b.frameMs) return "Frame sizes do not match";
  if (a.auxCount != 0 || b.auxCount != 0) return "Language models not supported";
  if (!searchfCIsValid(a) || !searchfCIsValid(b)) return "Damaged search";
  return fitTogether(a, b) ? nullptr : kTooLarge;
}

// With zeros in all its arrays, but without labels. An optional table is there if either search has it.
RecordPtr<searchfC> allocateCombined(const searchfC& a, const searchfC& b) {
  RecordPtr<searchfC> out = newRecord<searchfC>();
  out->modelCount = a.modelCount + b.modelCount;
  out->initialCount = a.initialCount + b.initialCount;
  out->finalCount = a.finalCount + b.finalCount;
  out->wordGroupCount = out->wordCount = a.wordCount + b.wordCount;
  out->outputCount = backgroundOutput(a) + b.outputCount;
  out->netCount = 1;
  out->stateCount = a.stateCount + b.stateCount;
  out->arcCount = a.arcCount + b.arcCount;
  // A search that lacks a table which the other has leaves its part as it is set up here: zero
  // entry scores and duration weights, and thresholds of kNoScore.
  if (a.entryScoreCount != 0 || b.entryScoreCount != 0) out->entryScoreCount = out->initialCount;
  if (a.durationWeightCount != 0 || b.durationWeightCount != 0) out->durationWeightCount = out->finalCount;
  if (a.thresholdCount != 0 || b.thresholdCount != 0) out->thresholdCount = out->stateCount;
  static_cast<void>(allocateArrays(*out));  // The lengths were just set, and the record has no views.

  out->frameMs = a.frameMs;
  out->flags = (a.flags | b.flags) & ~kSearchHasConfidence;
  out->nnsvThreshold = std::max(a.nnsvThreshold, b.nnsvThreshold);
  out->namesCrcs[0] = kNoNamesCrc;
  std::fill_n(out->stateThresholds, out->thresholdCount, kNoScore);
  return out;
}

// A speaker-verification output from outputCount on lies in a net of its own. Those of `b` go behind those of `a`.
// False if one does not fit.
bool combineModels(searchfC& out, const searchfC& a, const searchfC& b) {
  const int regularOfA = backgroundOutput(a);
  const int regularOfB = backgroundOutput(b);
  StateModel* next = out.models;
  bool fit = true;
  const auto put = [&](StateModel model, int output, int svOutput) {
    model.output = static_cast<uint16_t>(output);
    model.svOutput = static_cast<uint16_t>(svOutput);
    fit = fit && svOutput <= UINT16_MAX;
    *next++ = model;
  };

  int lastOfA = 0;
  // With 10 and 20 regular outputs, background output 10 of the first search moves to 30, just
  // where background output 20 of the second lands.
  const auto moved = [&](int output) { return output >= regularOfA ? output + regularOfB : output; };
  for (const StateModel& model : arrayOf(a.models, a.modelCount)) {
    put(model, moved(model.output), moved(model.svOutput));
    lastOfA = std::max(lastOfA, model.svOutput >= a.outputCount ? moved(model.svOutput) : model.svOutput);
  }
  if (lastOfA < a.outputCount) lastOfA += b.outputCount;

  for (const StateModel& model : arrayOf(b.models, b.modelCount)) {
    // Say the output counts are 11 and 21, with 20 regular outputs in the second search, and the
    // highest svOutput of the first is 12. That one moves to 32, so the second's 21 is shifted by
    // 32 + 1 - 21 = 12 and lands on 33, right behind it.
    const int svShift = model.svOutput >= b.outputCount ? lastOfA + 1 - b.outputCount : regularOfA;
    put(model, model.output + regularOfA, model.svOutput + svShift);
  }
  return fit;
}

// The labels of the combined search, gathered first so that its pool is written once.
class LabelTable {
 public:
  void add(const searchfC& from, uint16_t first, uint16_t end, std::string_view prefix) {
    for (uint16_t label = first; label < end; ++label) {
      offsets_.push_back(pool_.size());
      pool_.append(prefix).append(labelText(from, label)).push_back('\0');
    }
  }

  // False if the pool does not fit its length field.
  bool storeIn(searchfC& out) const {
    // The offsets are gathered as size_t, so this test bounds them too.
    if (pool_.size() > UINT32_MAX) return false;
    setArray(out.labelOffsets, out.labelCount, offsets_);
    setArray(out.markup, out.markupSize, pool_);
    return true;
  }

 private:
  Vector<size_t> offsets_;
  String pool_;
};

// Where the things of one search begin in the combined one.
struct Placement {
  uint32_t state = 0;
  uint32_t arc = 0;
  uint16_t model = 0;
  uint16_t word = 0;
  uint16_t phoneLabel = 0;  // Counted from the first phone label.
  uint16_t initial = 0;
  uint16_t final = 0;
};

void placeGraph(searchfC& out, const searchfC& from, const Placement& at) {
  for (uint32_t state = 0; state < from.stateCount; ++state) {
    out.stateModel[at.state + state] = from.stateModel[state] + at.model;
    // The arc start lies in the bits of kStateArcStartMask. fitTogether keeps the sum within them,
    // so adding does not disturb the other bits.
    out.stateWord[at.state + state] = from.stateWord[state] + at.arc;
  }
  std::copy_n(from.successorCount, from.stateCount, out.successorCount + at.state);
  std::copy_n(from.predecessorCount, from.stateCount, out.predecessorCount + at.state);

  // A target past the states is a label, words before phones. Say the first search has 100 states,
  // 10 words and 20 phone labels, and the second 50 states and 4 words. The second's target 52 is
  // its word 2 and becomes 150 + 10 + 2 = 162; its target 56 is phone label 2 and becomes 150 + 14
  // + 20 + 2 = 186.
  std::ranges::transform(arrayOf(from.arcs, from.arcCount), out.arcs + at.arc, [&](uint32_t target) {
    if (target < from.stateCount) return at.state + target;
    const uint32_t label = target - from.stateCount;
    if (label < from.wordCount) return out.stateCount + at.word + label;
    return out.stateCount + out.wordCount + at.phoneLabel + (label - from.wordCount);
  });
  const auto moved = [&](uint32_t state) { return at.state + state; };
  std::ranges::transform(arrayOf(from.initialStates, from.initialCount), out.initialStates + at.initial, moved);
  std::ranges::transform(arrayOf(from.finalStates, from.finalCount), out.finalStates + at.final, moved);
}

void placeOptionalTables(searchfC& out, const searchfC& from, const Placement& at) {
  for (size_t i = 0; i < from.entryScoreCount; ++i) out.entryScores[at.initial + i] = from.entryScores[i];
  for (size_t i = 0; i < from.durationWeightCount; ++i) out.durationWeights[at.final + i] = from.durationWeights[i];
  for (size_t i = 0; i < from.thresholdCount; ++i) out.stateThresholds[at.state + i] = from.stateThresholds[i];
  for (uint16_t word = 0; word < from.wordCount; ++word) {
    // Groups are shifted like words, which keeps those of the two searches apart. Without groups
    // each word gets its own: word 2, placed from 10 on, gets 12.
    out.wordGroups[at.word + word] = at.word + (from.wordGroupCount != 0 ? from.wordGroups[word] : word);
  }
}

Status refuse(const char* reason) { return grammarFailure(GRM_E_SEARCH_MISMATCH, "%s", reason); }

}  // namespace

StatusOr<RecordPtr<searchfC>> combineSearches(const searchfC* a, const searchfC* b, std::string_view markupA,
                                              std::string_view markupB) {
  if (!a && !b) return grammarFailure(GRM_E_PARAMETER);
  // A lone search is copied as it is, without the checks below and without a prefix on its words.
  if (!a || !b) return deepCopy(a ? *a : *b);
  if (const char* mismatch = findMismatch(*a, *b)) return refuse(mismatch);

  RecordPtr<searchfC> out = allocateCombined(*a, *b);
  LabelTable labels;
  // placeGraph computes label targets for just this order, so the four calls cannot be swapped.
  labels.add(*a, 0, a->wordCount, markupA);
  labels.add(*b, 0, b->wordCount, markupB);
  labels.add(*a, a->wordCount, a->labelCount, {});
  labels.add(*b, b->wordCount, b->labelCount, {});
  if (!combineModels(*out, *a, *b) || !labels.storeIn(*out)) return refuse(kTooLarge);

  // Initial states descend, so there the second search comes first.
  const Placement placeOfA{.initial = b->initialCount};
  // The initial place stays zero. The second search's states get the higher numbers, so with 3 and
  // 2 initial states its own take places 0 and 1 and the first's begin at 2.
  const Placement placeOfB{.state = a->stateCount,
                           .arc = a->arcCount,
                           .model = a->modelCount,
                           .word = a->wordCount,
                           .phoneLabel = static_cast<uint16_t>(a->labelCount - a->wordCount),
                           .final = a->finalCount};
  for (const auto& [from, at] : {std::pair(a, placeOfA), std::pair(b, placeOfB)}) {
    placeGraph(*out, *from, at);
    placeOptionalTables(*out, *from, at);
  }
  return out;
}

RecordPtr<searchfC> searchCombine(const searchfC* a, const searchfC* b, std::string_view markupA,
                                  std::string_view markupB, grammarError* error) {
  grammarErrorClear(error);
  StatusOr<RecordPtr<searchfC>> combined = combineSearches(a, b, markupA, markupB);
  if (combined.ok()) return *std::move(combined);
  // With no search at all the result is null, but the error stays clear.
  if (a && b) grammarErrorSet(error, combined.status());
  return nullptr;
}

// The new label goes behind the last one, so existing labels keep their numbers and arcs to them
// stay right.
void searchAddName(searchfC& search, std::string_view name, std::string_view prefix) {
  resizeArray(search.labelOffsets, search.labelCount, search.labelCount + 1).back() =
      appendToPool(search.markup, search.markupSize, String(prefix).append(name));
}

}  // namespace vrn
