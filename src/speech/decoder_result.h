// The record that travels on every "spot-result" port. A decoder makes it; the filters behind the decoder share the one
// object, and change its fields as it passes.
#pragma once

#include "core/base/memory.h"
#include "core/base/rc.h"
#include "speech/seglist.h"

namespace vrn {

struct DataFlowDecoderResult {
  static constexpr const char* kRcName = "DataFlowDecoderResult";

  enum Flag : uint32_t {
    kHasConfidence = 1 << 0,  // The phrase list's confidence is valid.
    kNoMatch = 1 << 1,
    kPartial = 1 << 2,     // More results follow for the same utterance.
    kEarlyFinal = 1 << 3,  // It comes again, without this flag, once the end of speech is confirmed.
    kShowSilence = 1 << 4,
  };

  static constexpr double kNotQualified = -1.0;
  static constexpr double kDefaultScoreScale = 32;

  bool has(Flag flag) const { return (flags & flag) != 0; }
  void set(Flag flag, bool on = true) { flags = on ? flags | flag : flags & ~uint32_t{flag}; }

  // What a segment's score is divided by before an application sees it.
  double scoreDivisor() const { return scoreScale != 0 ? scoreScale : kDefaultScoreScale; }

  // The NLU matches of one entry of the phrase list.
  std::span<const Owned<seglist>> nluMatches(size_t entry) const {
    return entry < nluLists.size() ? nluLists[entry] : std::span<const Owned<seglist>>();
  }

  // Any of the four can be absent.
  Owned<seglist> phrase;  // One segment for a spotted phrase; one for each hypothesis of a transcription.
  Owned<seglist> words;
  Owned<seglist> phones;
  Owned<seglist> models;

  Vector<Vector<Owned<seglist>>> nluLists;  // By phrase entry. Empty until an NLU element has seen the result.
  String mappedLabel;                       // The spotted phrase as speech-to-text spells it.
  double svScore = 0;                       // Speaker verification.
  double frameMs = 0;
  double pqScore = 0;  // Post-qualification. The phrase spotter starts both at kNotQualified.
  double pqRawScore = 0;
  Vector<double> wwScores;   // By label, from a whole-word qualifier.
  double scoreScale = 0;     // See scoreDivisor.
  int32_t nnsvIndex = 0;     // The speaker-verification net of the spotted word.
  uint32_t frameOffset = 0;  // Added to a segment's frames to make them absolute.
  uint32_t frameBase = 0;    // The part of frameOffset that the search has counted itself since its last reset.
  uint32_t userWordId = 0;
  int32_t nluTextStart = 0;      // The bytes of the first phrase entry that come before the NLU's input, ...
  int32_t leadingWordCount = 0;  // ... and the words.
  uint32_t flags = 0;
};

inline RcPtr<DataFlowDecoderResult> lvcsrResultNew() { return makeRc<DataFlowDecoderResult>(); }

}  // namespace vrn
