// Segment lists: one level (phrase, words, phones or states) of a recognition result, with times and scores.
#pragma once

#include "core/base/memory.h"

namespace vrn {

template <typename Label>
struct BasicSegment {
  uint16_t begin = 0;        // The first frame.
  uint16_t end = 0;          // The frame after the last.
  int32_t score = 0;         // Q5, unless the result that holds the list has a scale of its own.
  uint16_t id = 0;           // The word, the phone of the name set, or the acoustic output.
  uint16_t stateNumber = 0;  // The search state, in the state lists of a search that reports as soon as possible.
  Label label;
};

// What is known of a list as a whole.
struct SeglistScores {
  static constexpr int32_t kNoConfidence = -1;
  static constexpr int32_t kFullConfidence = 32000;
  static constexpr int32_t kFullSvScore = 8192;

  int32_t totalScore = 0;  // Q5.
  int32_t durScore = 0;    // The total after the phone-duration check.
  int32_t confidence = 0;  // 0 to kFullConfidence, or kNoConfidence.
  int32_t svScore = 0;     // Speaker verification, Q13.
  float SNR = 0;
  float signalEnergy = 0;
  float noiseEnergy = 0;
};

template <typename Label>
struct BasicSeglist : SeglistScores {
  Vector<BasicSegment<Label>> segments;
  bool hasIds = false;  // Only the phrase-spot search numbers its segments.

  size_t count() const { return segments.size(); }
  bool empty() const { return segments.empty(); }

  // An empty list begins and ends at 0, and its labels are empty.
  uint16_t beginFrame() const { return empty() ? uint16_t{0} : segments.front().begin; }
  uint16_t endFrame() const { return empty() ? uint16_t{0} : segments.back().end; }
  std::string_view firstLabel() const { return empty() ? "" : std::string_view(segments.front().label); }
  std::string_view lastLabel() const { return empty() ? "" : std::string_view(segments.back().label); }
};

// A list that owns its labels.
using Segment = BasicSegment<String>;
using seglist = BasicSeglist<String>;

// A list whose labels lie in a search model or a name set, so that it can be refilled without allocating.
using BorrowedSegment = BasicSegment<std::string_view>;
using BorrowedSeglist = BasicSeglist<std::string_view>;

// A copy that owns its labels. Null gives null.
Owned<seglist> seglistCopy(const seglist* list);
Owned<seglist> seglistCopy(const BorrowedSeglist* list);

inline void seglistDestroy(Owned<seglist>) {}

// A list of `count` empty segments, without ids.
Owned<seglist> wordListNew(size_t count);

// The words as one segment that spans them, with their scores added up and their labels joined by blanks. Empty labels
// at the start add nothing; later ones keep their blanks.
Owned<seglist> seglistJoinWords(const seglist& words);

}  // namespace vrn
