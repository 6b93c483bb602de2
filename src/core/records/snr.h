// The state of the signal-to-noise estimator. Levels are linear powers.
#pragma once

#include "core/container/description.h"

namespace vrn {

struct SnrEstimator {
  float method;  // An SnrMethod.
  uint32_t tableSize;
  float* powerOfDb;
  float featureType;  // An SnrFeatureType.
  float frameMs;
  float signalDecayMs;
  float noiseDecayMs;
  float unknownSnr;
  float unknownStdDev;
  float wordBeginBackoffMs;
  float subSampleMs;
  float historyMs;
  float logEnergyOffset;
  float signalDecayFrames;
  float noiseDecayFrames;
  uint32_t backoffFrames;
  uint32_t subSampleFrames;  // Between history entries.
  uint32_t historyLength;
  uint32_t historyPosition;  // Of the newest entry.
  float* signalHistory;
  float* noiseHistory;
  float* powerHistory;
  float signalCoefficient;
  float signalLevel;
  float noiseCoefficient;
  float noiseLevel;
  float snr;  // From here on, the results for the latest segment.
  float segmentNoiseLevel;
  float signalDb;
  float noiseDb;
  float spreadDb;
};
VRN_RECORD(SnrEstimator, "snr/snr1",
           VRN_FIELD(method),
           VRN_FIELD(tableSize),
           VRN_ARRAY(powerOfDb, tableSize),
           VRN_FIELD(featureType),
           VRN_FIELD(frameMs),
           VRN_FIELD(signalDecayMs),
           VRN_FIELD(noiseDecayMs),
           VRN_FIELD(unknownSnr),
           VRN_FIELD(unknownStdDev),
           VRN_FIELD(wordBeginBackoffMs),
           VRN_FIELD(subSampleMs),
           VRN_FIELD(historyMs),
           VRN_FIELD(logEnergyOffset),
           VRN_FIELD(signalDecayFrames),
           VRN_FIELD(noiseDecayFrames),
           VRN_FIELD(backoffFrames),
           VRN_FIELD(subSampleFrames),
           VRN_FIELD(historyLength),
           VRN_FIELD(historyPosition),
           VRN_ARRAY(signalHistory, historyLength),
           VRN_ARRAY(noiseHistory, historyLength),
           VRN_ARRAY(powerHistory, historyLength),
           VRN_FIELD(signalCoefficient),
           VRN_FIELD(signalLevel),
           VRN_FIELD(noiseCoefficient),
           VRN_FIELD(noiseLevel),
           VRN_FIELD(snr),
           VRN_FIELD(segmentNoiseLevel),
           VRN_FIELD(signalDb),
           VRN_FIELD(noiseDb),
           VRN_FIELD(spreadDb));

}  // namespace vrn
