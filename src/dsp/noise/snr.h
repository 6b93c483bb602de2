// Follows a stream of frame energies, and tells the signal-to-noise ratio of a recent segment: its level against that
// of the noise just before it. Two exponential smoothers give the levels, of which rings keep every few frames' values.
#pragma once

#include "core/container/record.h"
#include "core/records/snr.h"

namespace vrn {

// The front end that the energies come from, and so their scale.
enum class SnrFeatureType {
  Mfcc,
  Fbank,       // Natural logarithm, Q10.
  Pmvdr,       // Decibels, Q8.
  ModFeature,  // As Fbank, once the log-energy offset has been added.
};

enum class SnrMethod {
  LevelAtEnd,  // The smoothed level at the segment's end.
  MeanPower,   // The mean over the segment, which also gives a spread.
};

// Durations are in milliseconds.
enum class SnrParam {
  Method,
  FeatureType,
  SignalDecay,
  NoiseDecay,
  UnknownSnr,
  WordBeginBackoff,
  EnergySubSample,
  EnergyHistoryLength,
  UnknownStdDev,
  LogEnergyOffset,
  Reserved,
};

enum class SnrResult { Snr, SignalDb, NoiseDb, NoiseLevel, Spread };

enum class SnrCode : int16_t {
  Ok = 0,
  BadFrameLength = -2,
  BelowLimit = -3,
  AboveLimit = -4,
  UnknownFeatureType = -5,
  ReservedParam = -6,
  NoData = -7,  // The segment lies outside the history, or that holds nothing for it.
  NotForFeatureType = -8,
};

// Null unless the frame length is positive.
RecordPtr<SnrEstimator> snrCreate(SnrFeatureType featureType, SnrMethod method, float frameMs);

// Clears the levels, the histories and the results.
SnrCode snrReset(SnrEstimator& estimator);

// A value out of range is not stored, and `limit` receives the bound that it passed. Setting the sub-sample or the
// history length resets the estimator, even then. An unknown parameter is ignored.
SnrCode snrSetParam(SnrEstimator& estimator, SnrParam param, float value, float* limit = nullptr);
SnrCode snrGetParam(const SnrEstimator& estimator, SnrParam param, float& value);

// To be called for every frame, with a rising index.
SnrCode snrUpdateFilters(SnrEstimator& estimator, uint32_t frame, float energy);

// Measures the frames from `begin` to `end`, as seen from the frame `current`. After a failure the SNR, which `snr`
// also receives, is the "unknown" value.
SnrCode snrComputeSegment(SnrEstimator& estimator, int32_t current, int32_t begin, int32_t end, float* snr = nullptr);

// Of the latest segment. An unknown result leaves `value` as it is.
SnrCode snrGetResult(const SnrEstimator& estimator, SnrResult result, float& value);

// A threshold at or below this lets everything pass, as does having no estimator.
inline constexpr float kSnrThresholdOff = -1024;

inline bool snrPassesThreshold(const SnrEstimator* estimator, float threshold) {
  return !estimator || threshold <= kSnrThresholdOff || estimator->snr >= threshold;
}

}  // namespace vrn
