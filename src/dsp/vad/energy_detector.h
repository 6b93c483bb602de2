// Finds one region of speech in a stream of log energies, by comparing a short-term average with a long-term one.
//
// It can also keep the latest frames' vectors, so that once speech is confirmed it can hand out those that belong to
// the region although they came before the confirmation.
#pragma once

#include <array>

#include "core/base/memory.h"
#include "core/records/speech_detector.h"

namespace vrn {

// For efsdetSetParams, every member's default means "leave it as it is".
struct EnergyDetectorParams {
  static constexpr uint16_t kKeep = UINT16_MAX;
  static constexpr float kLowestSpeechThreshold = -2;

  uint16_t leadingSilenceMs = kKeep;
  uint16_t trailingSilenceMs = kKeep;
  uint16_t backoffMs = kKeep;
  uint16_t maxRecordingMs = kKeep;
  uint16_t tHiMs = kKeep;
  uint16_t minDurationMs = kKeep;
  float silenceThreshold = -1;
  float speechThreshold = kLowestSpeechThreshold - 1;
  uint16_t shortTermMs = kKeep;
  uint16_t longTermMs = kKeep;
};

struct EnergyDetector : EnergyDetectorState {
  Vector<int16_t> history;  // A ring of historyFrames vectors.
  uint16_t historyHeld;     // How many of them have been written.
};

inline constexpr int kEfsdetOk = 0;
inline constexpr int kEfsdetBadValue = 1;
inline constexpr int kEfsdetInconsistent = 2;
inline constexpr int kEfsdetWriteOnly = 3;

// Null, with kEfsdetInconsistent in `error`, for parameters that contradict each other or do not fit 16 bits.
Owned<EnergyDetector> efsdetCreate(float frameMs, const EnergyDetectorParams& params, uint16_t historyDimension,
                                   int* error = nullptr);

// Empties the history, and leaves in `params` the values now in force. The state and the levels stay.
void efsdetSetParams(EnergyDetector& detector, EnergyDetectorParams& params);

// The levels carry the estimate of the background from one utterance to the next.
void efsdetReset(EnergyDetector& detector, bool keepFrames, bool keepLevels);

SpeechState efsdetProcess(EnergyDetector& detector, std::span<const int16_t> energies);

// Runs of whole vectors, to be read in order. They lie in the history or in the block, and last until the next call.
using SpeechRegion = std::array<std::span<const int16_t>, 3>;

// `frames` has a vector of historyDimension values for each energy. `region` receives those, of this block and of
// earlier ones, that belong to the speech and have not been handed out yet.
SpeechState efsdetProcess(EnergyDetector& detector, std::span<const int16_t> energies, std::span<const int16_t> frames,
                          SpeechRegion& region);

enum class EfsdetParam { FreezeMs, LongTermLevel, ShortTermLevel, Preset };

// Both ignore an unknown parameter. A level that is set counts as fully averaged. A preset also resets the detector.
int efsdetGetParam(const EnergyDetector& detector, EfsdetParam param, float& value);
int efsdetSetParam(EnergyDetector& detector, EfsdetParam param, float value);

}  // namespace vrn
