// The state of a running phrase-spot search, and the steps that work on it. Not for use outside the search, which
// keeps this state private; tests read it.
#pragma once

#include <optional>
#include <span>

#include "search/spot/search_types.h"
#include "search/spot/trace.h"
#include "search/spot/word_map.h"
#include "speech/names.h"
#include "speech/search_model.h"

namespace vrn {

// The best path into one state.
struct SearchPath {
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

struct SpotState {
  static constexpr uint16_t kNotInitial = 0xFFFF;
  static constexpr uint32_t kNoReport = UINT32_MAX;

  bool has(uint16_t modelFlag) const { return (flags & modelFlag) != 0; }
  bool reports(ResultFlag flag) const { return resultFlags.has(flag); }
  bool isSpotting() const { return !entryScores.empty(); }
  uint32_t absoluteFrame() const { return frameBase + frame; }
  const Names* namesOfNet(size_t net) const { return net < names.size() ? names[net] : nullptr; }

  // Where a state's values for the coming frame go: apart for the head of a loop, otherwise in place.
  SearchPath& nextPath(uint32_t state) { return state < nextPaths.size() ? nextPaths[state] : paths[state]; }

  // The model, and tables made from it.
  const searchfC* model = nullptr;
  Vector<const Names*> names;  // By net; all null if the model is bound to none.
  WordMap wordMap;
  Vector<uint16_t> initialPosition;  // By state: its place among the initial states, or kNotInitial.
  Vector<PhraseEnd> phraseEnds;
  Vector<uint16_t> phoneIds;  // By phone label: the phone of the first name set.

  // Parameters.
  uint16_t flags = 0;  // The model's, with kSearchSpeakerVerification set only while that scoring is on.
  ResultFlags resultFlags;
  int16_t weight = 0;        // Q12.
  int16_t relBeam = 0;       // See beamScore.
  int16_t absFloor = 0;      // The negated absolute beam.
  int16_t shortPenalty = 0;  // See penaltyScore.
  int16_t longPenalty = 0;
  ListeningDelay delay;
  uint16_t delayFrames = 0;  // Of a timed delay.
  bool alternateFrames = false;
  bool alwaysAccept = false;  // Accept a hit that overlaps the last one reported.
  NormalizeMode normalizeMode = NormalizeMode::None;
  Vector<int16_t> entryScores;  // A copy of the model's, to which the owner may add an offset.

  // The owner's frame buffers. Both hold scoreCount entries from the first output of the first net on.
  uint32_t scoreCount = 0;
  std::span<const int16_t> input;
  std::span<uint8_t> mask;  // 1 for the outputs that the next frame needs.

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

  Vector<int16_t> asapBonus;  // By state: what a path there may still gain. Empty unless reporting as soon as possible.
  uint16_t asapExtension = 0;  // The frames by which the pending hit has been put off.
  uint16_t asapMaxExtension = 0;

  uint32_t totalActive = 0;  // States examined, over all frames and in the busiest.
  uint32_t maxActive = 0;
  uint32_t gcCount = 0;  // How often a fixed table was full.
};

// ---- The steps, each in a file of its own name.

// Advances the search by the frame in `input`, and rewrites `mask`.
void searchProcessFrame(SpotState& search);

// Makes the bonus table anew.
bool searchSetupAsap(SpotState& search, const AsapSettings& settings);

SpotHit searchGetResult(SpotState& search, const HitRequest& request);

Alignment searchGetResultAt(SpotState& search, int32_t bound, GarbageMode mode);
int32_t searchGarbageSum(const SpotState& search, uint32_t first, uint32_t end);
float searchGarbageRatio(const SpotState& search);
bool searchFinalIsBest(const SpotState& search);

}  // namespace vrn
