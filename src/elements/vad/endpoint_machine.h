// Finds where an utterance begins and ends, from one value per frame: a log energy, or a net's speech score.
//
// For each frame, `classify` compares the value with the levels, `updateLevels` adapts those, and `step` moves through
// the states and says which frames' audio to release. The usual way through them is
//
//   WAIT -> ONSET -> SPEECH -> PAUSE -> TRAILING -> END
//                      ^---------'         |
//                      '----- RESUME <-----'
//
// Times are frame numbers. They keep counting from one utterance to the next, and the levels carry over too.
#pragma once

#include <array>
#include <cstdint>

namespace vrn {

enum EndpointState : uint8_t {
  ES_WAIT,
  ES_FLOOR,  // The value fell far below the background, so what was taken for background may have been speech.
  ES_ONSET,
  ES_SPEECH,
  ES_PAUSE,
  ES_RESUME,
  ES_TRAILING,
  ES_SILENCE,  // The three endpoints, which only a reset leaves.
  ES_END,
  ES_LIMIT,
  ES_SKIP,  // The answer for a skipped frame; never the state.
  ES_STATES,
};

constexpr bool isEndpoint(EndpointState state) { return state == ES_SILENCE || state == ES_END || state == ES_LIMIT; }

enum class FrameClass : uint8_t { Quiet, BelowFloor, Uncertain, Speech, Skipped };

enum class DetectorKind : uint8_t {
  Adaptive,   // The value against a level that follows the background.
  TwoLevels,  // A short-term level against a long-term one.
  Fixed,      // The value against the thresholds themselves.
};

inline constexpr int kEndpointQ = 12;
inline constexpr int32_t kEndpointOne = 1 << kEndpointQ;

struct EndpointConfig {
  DetectorKind kind = DetectorKind::Adaptive;
  bool primed = false;      // The levels come from a stretch of known speech among the skipped frames.
  bool continuous = false;  // Frames are released after the endpoint too.
  bool emitsLeadingSilence = false;

  // In frames.
  uint32_t latency = 0;
  uint32_t leadingSilence = 0;
  uint32_t trailingSilence = 0;
  uint32_t maxRecording = 0;
  uint32_t backoff = 0;
  uint32_t holdOver = 0;
  uint32_t floorBlip = 0;
  uint32_t noiseBlip = 0;
  uint32_t speechBlip = 0;
  uint32_t minDuration = 0;

  struct Smoothing {
    int32_t coefficient = 0;  // The weight of the past, in Q12.
    uint32_t span = 0;        // With two levels, the first frames, over which a plain mean stands in.
  } shortTerm, longTerm;

  // In the unit of the frame values. For the primed adaptive kind, the first two are Q12 fractions of the way from
  // noise to speech.
  int32_t silenceThreshold = 0;
  int32_t speechThreshold = 0;
  int32_t floorThreshold = 0;
  int32_t ignoreThreshold = 0;
};

// The frames from `from` up to `to` are to be released.
struct Emission {
  enum class Kind : uint8_t { None, Frames, Begin };

  explicit operator bool() const { return kind != Kind::None; }

  Kind kind = Kind::None;
  uint64_t from = 0;
  uint64_t to = 0;
  uint64_t beginFrame = 0;  // Of a Begin.
};

class EndpointMachine {
 public:
  struct Step {
    EndpointState state;
    Emission emission;
  };

  // Set by the caller, and cleared by a reset. Frames before `skipTo` only feed the levels.
  struct Cues {
    uint64_t skipTo = 0;
    uint64_t primingBegin = 0;
    uint64_t primingEnd = 0;
  };

  EndpointConfig config;
  Cues cues;
  bool flushing = false;

  FrameClass classify(int32_t value) const;
  void updateLevels(int32_t value, FrameClass frameClass);
  Step step(FrameClass frameClass);

  // Waits for a new utterance, whose first frame has that number.
  void reset(uint64_t firstFrame);

  // The next frame is the first after the skipped ones, and those held a stretch of known speech.
  bool isPrimingDue() const;

  void dropFrame() { ++frame_; }

  uint64_t frame() const { return frame_; }  // The next one.
  EndpointState state() const { return utterance_.state; }
  uint64_t entryFrame(EndpointState state) const { return utterance_.entries[state]; }
  uint64_t lastEmitted() const { return utterance_.lastEmitted; }
  uint64_t holdOverEnd() const { return utterance_.holdOverEnd; }
  bool hasReachedHoldOver() const { return utterance_.holdOverReached; }

 private:
  struct RunningMean {
    void add(double value) { mean += (value - mean) / static_cast<double>(++count); }

    uint64_t count = 0;
    double mean = 0;
  };

  // What a reset clears.
  struct Utterance {
    EndpointState state = ES_WAIT;
    std::array<uint64_t, ES_STATES> entries{};  // The frame at which each state was last entered.
    RunningMean longTerm, noise, speech;
    uint64_t earliestBegin = 0;
    uint64_t lastEmitted = 0;
    uint64_t holdOverEnd = 0;
    bool begun = false;
    bool holdOverReached = false;
  };

  class Transition;

  FrameClass compare(int64_t value, int64_t level) const;
  void updateAdaptiveLevel(int32_t value, FrameClass frameClass);
  void updateTwoLevels(int32_t value, FrameClass frameClass);
  void primeAdaptiveLevels();
  bool isInPrimingRegion() const { return frame_ >= cues.primingBegin && frame_ < cues.primingEnd; }

  uint64_t frame_ = 0;
  Utterance utterance_;
  int32_t level_ = 0;  // The background, or else the short-term level.
  int32_t longTermLevel_ = 0;
  int32_t primedSilence_ = 0;
  int32_t primedSpeech_ = 0;
};

}  // namespace vrn
