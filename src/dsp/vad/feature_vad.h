// Feeds runs of samples of any length to the voice-activity core, in frames of 10 ms.
#pragma once

#include "dsp/vad/vad_core.h"

namespace vrn {

struct FeatureVad {
  VadCore core;
  size_t sampleRate;
  int mode;
  Vector<int16_t> frame;
  size_t pending;  // Samples in the frame so far.
  int16_t previousSample;
};

Owned<FeatureVad> featureVadCreate(size_t sampleRate, int mode);

// Also forgets what the core has learnt.
void featureVadReset(FeatureVad& vad);

// The decision on the last frame that the samples complete. None if they complete none, or the core refuses the rate.
VadDecision featureVadProcess(FeatureVad& vad, std::span<const int16_t> samples, float preEmphasis = 0);

}  // namespace vrn
