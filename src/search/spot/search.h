// The phrase-spot search: a fixed-point Viterbi search with explicit state durations.
//
//   Owned<searchfV> search = searchCreate(model, names, settings);
//   for each frame:
//     fill search->input, for the outputs that search->mask asks for, and the background output
//     searchProcessFrame(*search);
//     if (SpotHit hit = searchGetResult(*search)) ...
//
// A model with entry scores makes a spotting search, in which a phrase can begin in any frame. One without makes an
// anchored search, which aligns the whole input from its first frame on. Scores are natural logarithms in Q5, and the
// acoustic input is in Q10. One thread at a time uses a search.
#pragma once

#include <optional>

#include "search/spot/trace.h"
#include "search/spot/word_map.h"
#include "speech/names.h"
#include "speech/search_model.h"
#include "speech/seglist.h"

namespace vrn {

// Listening delays that are not times.
inline constexpr uint16_t kNoDelay = 0xFFFF;    // Report at once, and hold repeats of the word back.
inline constexpr uint16_t kAsapDelay = 0xFFFE;  // Report as soon as no other path can still win.

// What a search records and reports besides words.
enum ResultFlag : uint16_t {
  kResultPhones = 0x1,
  kResultStateTrace = 0x2,
  kResultStates = 0x4,  // Implies kResultStateTrace.
  kResultAsap = 0x8,    // State lists carry search state numbers. Implies the two above.
};

enum class NormalizeMode : uint16_t { None, ByWord, ByInitialState };

struct AsapSettings {
  float slope = 1.1f;
  uint16_t offset = 50;  // Q5.
  float maxExtensionMs = 1000;
};

struct SearchSettings {
  float weight = 1;  // The share of the states that the adaptive beam aims to keep active.
  float relBeam = 1000;
  float absBeam = 1000;
  float shortPenalty = 1;  // Probabilities, for each frame that a state is left early or held too long.
  float longPenalty = 1;
  uint16_t resultFlags = 0;
  bool alternateFrames = false;  // A state can be entered only in every other frame.
  uint16_t delayMs = 0;          // Or kNoDelay or kAsapDelay.
  AsapSettings asap;
  NormalizeMode normalizeMode = NormalizeMode::None;
  std::optional<uint32_t> traceTableSize;  // In place of the model's.
};

// The best path into one state.
struct SearchPath {
  static constexpr int16_t kNoScore = -30000;
  static constexpr uint16_t kInactive = 0xFFFF;

  bool isActive() const { return entry != kInactive; }

  // The frames for which the state has held the path, `frame` included.
  int duration(uint16_t frame) const { return static_cast<int16_t>(frame - entry + 1); }

  uint32_t back = searchTrace::kNone;  // Its newest node. It means nothing while the state is inactive.
  int16_t score = 0;
  uint16_t entry = kInactive;  // The state is evaluated from this frame on.
  int16_t svSum = 0;
  uint16_t svFrames = 0;
};

// The segments of one hit, at each level.
struct HitLists {
  BorrowedSeglist& operator[](TraceKind kind) {
    return kind == TraceKind::Word ? words : kind == TraceKind::Phone ? phones : states;
  }

  BorrowedSeglist words;
  BorrowedSeglist phones;
  BorrowedSeglist states;
};

// A hit that waits for the listening delay to pass.
struct PendingHit {
  HitLists lists;
  uint16_t countdown = 0;  // 0 when there is none.
};

// A final state that ends a word, and so can give a hit.
struct PhraseEnd {
  uint32_t state;
  uint16_t word;
  std::optional<uint16_t> phone;  // A label.
  uint16_t durationWeight;
};

// A running search. Its owner writes the input and may change the parameters between frames; the rest is for reading.
// It refers to its model and name sets, which must outlive it. A default-constructed one can only be destroyed.
struct searchfV {
  static constexpr uint16_t kNotInitial = 0xFFFF;
  static constexpr uint32_t kNoReport = UINT32_MAX;

  bool has(uint16_t modelFlag) const { return (flags & modelFlag) != 0; }
  bool reports(ResultFlag flag) const { return (resultFlags & flag) != 0; }
  bool isSpotting() const { return !entryScores.empty(); }
  uint32_t absoluteFrame() const { return frameBase + frame; }
  const Names* namesOfNet(size_t net) const { return net < names.size() ? names[net] : nullptr; }

  // Where a state's values for the coming frame go: apart for the head of a loop, otherwise in place.
  SearchPath& nextPath(uint32_t state) { return state < nextPaths.size() ? nextPaths[state] : paths[state]; }

  // The model, and tables made from it.
  const searchfC* model = nullptr;
  Vector<const Names*> names;   // By net; all null if the model is bound to none.
  RecordPtr<Names> ownedNames;  // For an owner that wants a name set to go with the search.
  WordMap wordMap;
  Vector<uint16_t> initialPosition;  // By state: its place among the initial states, or kNotInitial.
  Vector<PhraseEnd> phraseEnds;
  Vector<uint16_t> phoneIds;  // By phone label: the phone of the first name set.

  // Parameters.
  uint16_t flags = 0;  // The model's, with kSearchSpeakerVerification set only while that scoring is on.
  uint16_t resultFlags = 0;
  int16_t weight = 0;        // Q12.
  int16_t relBeam = 0;       // See searchBeamScore.
  int16_t absFloor = 0;      // The negated absolute beam.
  int16_t shortPenalty = 0;  // See searchPenaltyScore.
  int16_t longPenalty = 0;
  uint16_t delay = 0;  // Frames, or kNoDelay or kAsapDelay.
  bool alternateFrames = false;
  bool alwaysAccept = false;  // Accept a hit that overlaps the last one reported.
  NormalizeMode normalizeMode = NormalizeMode::None;
  Vector<int16_t> entryScores;  // A copy of the model's, to which the owner may add an offset.

  // Both have room for maskSize entries from the first output of the first net on.
  uint32_t maskSize = 0;
  Vector<int16_t> input;
  Vector<uint8_t> mask;  // 1 for the outputs that the next frame needs.

  // Frame numbers are 16 bits wide and count from frameBase, which moves on before they run out.
  uint32_t frameBase = 0;
  uint16_t frame = 0;  // The next to be processed.

  Vector<SearchPath> paths;      // By state.
  Vector<SearchPath> nextPaths;  // By double-buffered state.
  int16_t beam = 0;
  int16_t best = 0;  // Of the last frame.

  searchTrace trace;
  bool fixedTable = false;  // Paths are pruned rather than let the table grow.
  uint32_t reclaimAt = 0;   // The nodes in use at which a growing table is worth sweeping.

  // An anchored search keeps its scores relative to each frame's best, and so needs these. Both are empty otherwise.
  Vector<int16_t> backgroundHistory;  // By frame.
  Vector<int32_t> bestBefore;         // By frame, the next included: the sum of the best scores of all earlier ones.

  PendingHit pending;
  Vector<PendingHit> pendingByEnd;  // With speaker verification, each phrase end has its own.
  uint16_t durWeight = 0;           // Of the pending hit.
  int32_t pendingScore = 0;
  uint32_t pendingEnd = 0;  // These two and the next are absolute frames.
  uint32_t lastReportEnd = kNoReport;
  Vector<uint32_t> blockedUntil;  // By word group.

  Vector<int16_t> asapBonus;   // By state: what a path there may still gain. Empty unless the delay is kAsapDelay.
  uint16_t asapExtension = 0;  // The frames by which the pending hit has been put off.
  uint16_t asapMaxExtension = 0;

  uint32_t totalActive = 0;  // States examined, over all frames and in the busiest.
  uint32_t maxActive = 0;
  uint32_t gcCount = 0;  // How often a fixed table was full.
};

// Null if the model is damaged, or too large to report as soon as possible; or, with a message on standard output, if
// a name set is missing or not the one that the model was built for.
Owned<searchfV> searchCreate(const searchfC& model, std::span<const Names* const> names,
                             const SearchSettings& settings);

inline void searchDestroy(Owned<searchfV>) {}

// Prepares for a new utterance. A full reset also gives back the memory that has been taken since the search was made.
void searchReset(searchfV& search, bool full = false);

struct SearchChanges {
  std::optional<bool> speakerVerification;  // Switching it drops any pending hit.
  std::optional<uint16_t> delayMs;
  AsapSettings asap;  // Read only when the delay changes to kAsapDelay.
};

// False if the model has no speaker verification to switch on, or is too large to report as soon as possible.
bool searchConfigure(searchfV& search, const SearchChanges& changes);

// Makes the bonus table anew. For a search whose delay is kAsapDelay, this is how its settings are changed.
bool searchSetupAsap(searchfV& search, const AsapSettings& settings);

// A beam and a penalty as scores. Beams hold at +-32767, and a probability of 0 or less gives -32768.
int16_t searchBeamScore(float beam);
int16_t searchPenaltyScore(float probability);

// Advances the search by the frame in `input`, and rewrites `mask`. Once warm, a spotting search does not allocate.
void searchProcessFrame(searchfV& search);

}  // namespace vrn
