// What a phrase-spot search is told, and what it reports.
#pragma once

#include <cstdint>
#include <optional>

#include "speech/seglist.h"

namespace vrn {

// How long a spotting search holds a hit back, in case a better one ends soon after.
class ListeningDelay {
 public:
  enum class Kind : uint8_t {
    Timed,
    None,  // Report at once, and hold repeats of the word back.
    Asap,  // Report as soon as no other path can still win.
  };

  constexpr ListeningDelay() = default;
  static constexpr ListeningDelay ofMs(uint16_t ms) { return {Kind::Timed, ms}; }
  static constexpr ListeningDelay none() { return {Kind::None, 0}; }
  static constexpr ListeningDelay asap() { return {Kind::Asap, 0}; }

  // A setting's low 16 bits: milliseconds, where 0xFFFF (-1) means none and 0xFFFE (-2) as soon as possible.
  static constexpr ListeningDelay fromSetting(int32_t value) {
    const auto bits = static_cast<uint16_t>(value);
    return bits == kNoneBits ? none() : bits == kAsapBits ? asap() : ofMs(bits);
  }

  constexpr Kind kind() const { return kind_; }
  constexpr bool is(Kind kind) const { return kind_ == kind; }
  constexpr uint16_t ms() const { return ms_; }  // Of a timed delay.

  friend constexpr bool operator==(ListeningDelay, ListeningDelay) = default;

 private:
  static constexpr uint16_t kNoneBits = 0xFFFF;
  static constexpr uint16_t kAsapBits = 0xFFFE;

  constexpr ListeningDelay(Kind kind, uint16_t ms) : kind_(kind), ms_(ms) {}

  Kind kind_ = Kind::Timed;
  uint16_t ms_ = 0;
};

// What a search records and reports besides words.
enum class ResultFlag : uint16_t {
  Phones = 0x1,
  StateTrace = 0x2,
  States = 0x4,  // Implies StateTrace.
  Asap = 0x8,    // State lists carry search state numbers. Implies the two above.
};

class ResultFlags {
 public:
  constexpr ResultFlags() = default;
  constexpr ResultFlags(ResultFlag flag) : bits_(static_cast<uint16_t>(flag)) {}  // Implicit: a set of one.

  constexpr bool has(ResultFlag flag) const { return (bits_ & static_cast<uint16_t>(flag)) != 0; }
  constexpr uint16_t bits() const { return bits_; }

  constexpr ResultFlags& operator|=(ResultFlags other) {
    bits_ |= other.bits_;
    return *this;
  }
  friend constexpr ResultFlags operator|(ResultFlags a, ResultFlags b) { return a |= b; }
  friend constexpr bool operator==(ResultFlags, ResultFlags) = default;

 private:
  uint16_t bits_ = 0;
};

constexpr ResultFlags operator|(ResultFlag a, ResultFlag b) { return ResultFlags(a) | b; }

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
  ResultFlags resultFlags;
  bool alternateFrames = false;  // A state can be entered only in every other frame.
  ListeningDelay delay;
  AsapSettings asap;
  NormalizeMode normalizeMode = NormalizeMode::None;
  std::optional<uint32_t> traceTableSize;  // In place of the model's.
};

// What a running search may change between frames. Each that is not given stays as it is.
struct SearchChanges {
  std::optional<bool> speakerVerification;  // Switching it drops any pending hit.
  std::optional<ListeningDelay> delay;
  AsapSettings asap;  // Read only when the delay changes to as soon as possible.
  std::optional<float> relBeam;
  std::optional<float> absBeam;
  std::optional<float> shortPenalty;
  std::optional<float> longPenalty;
  std::optional<int16_t> entryScoreOffset;  // Added to the model's entry scores, with saturation.
  std::optional<bool> alwaysAccept;         // Accept a hit that overlaps the last one reported.
};

// The lists belong to the search and hold until it is next asked, reset or configured; seglistCopy makes them last.
struct SpotHit {
  explicit operator bool() const { return words != nullptr; }

  const BorrowedSeglist* words = nullptr;
  const BorrowedSeglist* phones = nullptr;  // With ResultFlag::Phones, if the model has phone labels.
  const BorrowedSeglist* states = nullptr;  // With ResultFlag::States.
};

struct HitRequest {
  bool flush = false;     // Report a pending hit now.
  bool anyScore = false;  // Take negative scores too, and let the score alone decide between candidates.

  // If given, only candidates below this score count, and it receives the score of this frame's best, or the lower
  // limit if there is none. Speaker verification does not use it.
  int32_t* scoreBound = nullptr;
};

// How an alignment's word and phone segments are set against the background score of their frames.
enum class GarbageMode : uint8_t {
  None,
  Replace,  // A segment that scores less becomes "*garbage" or ".garbage", with that score.
  Ratio,    // Each score becomes the ratio of the background to it, in Q12.
};

struct Alignment {
  explicit operator bool() const { return words != nullptr; }

  Owned<seglist> words;   // Null if no final state qualifies.
  Owned<seglist> phones;  // With ResultFlag::Phones, if the final state ends a phone. The ids are labels of the model.
  Owned<seglist> states;  // With ResultFlag::States.
  int32_t score = 0;
  int32_t garbageRatio = 0;  // Of the background to the score, in Q12.
};

}  // namespace vrn
