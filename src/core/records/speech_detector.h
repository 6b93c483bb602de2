// The state of the energy speech detector. Durations and positions are in frames.
#pragma once

#include "core/container/description.h"

namespace vrn {

enum class SpeechState : uint8_t {
  Waiting = 0,
  Onset = 1,  // Loud, but not yet for long enough.
  Speech = 2,
  TrailingSilence = 3,
  // The rest hold until a reset.
  Ended = 4,
  LimitReached = 5,
  NoSpeech = 7,
};

struct EnergyDetectorState {
  uint16_t periodUs;
  uint16_t trailingSilence;
  uint16_t leadingSilence;
  uint16_t maxRecording;
  uint16_t minDuration;
  uint16_t backoff;  // How much before the onset belongs to the region.
  uint16_t tHi;      // How long an onset takes to be confirmed.
  uint16_t historyFrames;
  uint16_t historyDimension;
  uint16_t historyIndex;  // The next row to write.
  uint16_t longTermSpan;
  uint16_t shortTermSpan;
  uint16_t longTermCount;
  uint16_t shortTermCount;
  int16_t longTermLevel;
  int16_t shortTermLevel;
  uint32_t frame;
  uint32_t baseFrame;         // Where leading silence is measured from.
  uint32_t startFrame;        // The onset.
  uint32_t endFrame;          // Where trailing silence began, or the limit was reached.
  uint32_t freeze;            // For how long the levels are still held.
  uint16_t silenceThreshold;  // In thousandths; applies outside speech.
  int16_t speechThreshold;    // In thousandths; applies in speech.
  uint8_t differenceMode;     // Whether the levels are compared by their difference or by their ratio.
  SpeechState state;
  uint8_t outputDone;  // The start of the region has been handed out.
};
VRN_RECORD(EnergyDetectorState, "efsdet1",
           VRN_FIELD(periodUs),
           VRN_FIELD(trailingSilence),
           VRN_FIELD(leadingSilence),
           VRN_FIELD(maxRecording),
           VRN_FIELD(minDuration),
           VRN_FIELD(backoff),
           VRN_FIELD(tHi),
           VRN_FIELD(historyFrames),
           VRN_FIELD(historyDimension),
           VRN_FIELD(historyIndex),
           VRN_FIELD(longTermSpan),
           VRN_FIELD(shortTermSpan),
           VRN_FIELD(longTermCount),
           VRN_FIELD(shortTermCount),
           VRN_FIELD(longTermLevel),
           VRN_FIELD(shortTermLevel),
           VRN_FIELD(frame),
           VRN_FIELD(baseFrame),
           VRN_FIELD(startFrame),
           VRN_FIELD(endFrame),
           VRN_FIELD(freeze),
           VRN_FIELD(silenceThreshold),
           VRN_FIELD(speechThreshold),
           VRN_FIELD(differenceMode),
           VRN_FIELD(state),
           VRN_FIELD(outputDone));

// Nothing runs this; it is described so that a model which holds one can be loaded and saved.
struct RetiredSpeechDetector {
  float reserved0;
  uint16_t reserved1;
  uint16_t reserved2;
  uint16_t reserved3;
  uint16_t reserved4;
  uint16_t reserved5;
  uint16_t reserved6;
  uint16_t reserved7;
  uint16_t reserved8;
  uint32_t reserved9;
  uint32_t reserved10;
  uint32_t reserved11;
  uint32_t reserved12;
  uint8_t reserved13;
  uint8_t reserved14;
  uint16_t reserved15;
  uint16_t reserved16;
  uint16_t reserved17;
  uint16_t reserved18;
  uint32_t reserved19;
  uint32_t reserved20;
};
VRN_RECORD(RetiredSpeechDetector, "fsdet3",
           VRN_FIELD(reserved0),
           VRN_FIELD(reserved1),
           VRN_FIELD(reserved2),
           VRN_FIELD(reserved3),
           VRN_FIELD(reserved4),
           VRN_FIELD(reserved5),
           VRN_FIELD(reserved6),
           VRN_FIELD(reserved7),
           VRN_FIELD(reserved8),
           VRN_FIELD(reserved9),
           VRN_FIELD(reserved10),
           VRN_FIELD(reserved11),
           VRN_FIELD(reserved12),
           VRN_FIELD(reserved13),
           VRN_FIELD(reserved14),
           VRN_FIELD(reserved15),
           VRN_FIELD(reserved16),
           VRN_FIELD(reserved17),
           VRN_FIELD(reserved18),
           VRN_FIELD(reserved19),
           VRN_FIELD(reserved20));

}  // namespace vrn
