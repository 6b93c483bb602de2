// What the steps of one enrollment share, from the converted recording to the final statistics.
#pragma once

#include <optional>

#include "core/records/enrollment.h"
#include "task/data/feature_object.h"
#include "task/trigger/trigger_task.h"

namespace vrn::enrollment {

// The parameters of the enrollment settings, by position, with the default of each where the list is short.
enum Param : uint32_t {
  kMarginMs = 3,
  kDbaFilter = 4,
  kDetectorBackoffMs = 9,
  kDetectorMinDurationMs = 10,
  kDetectorTrailingMs = 11,
  kDetectorTHiMs = 12,
  kDetectorShortTermMs = 13,
};
// The two uses of the dBA filter: the filtered recording serves the speech bounds and phoneme recognition, or
// (any other non-zero value) the speech bounds only.
inline constexpr uint32_t kDbaForBoundsAndPhonemes = 1;
// The bits of kEnrollDoSpeechDetect.
inline constexpr uint32_t kCutWithDetector = 0x1;
inline constexpr uint32_t kMoveModelSegments = 0x2;
// Tasks from this level on trim the recording's start and measure noise against the energy bounds.
inline constexpr uint16_t kTrimTaskLevel = 900;

struct Run {
  adaptObject* adapt;
  TriggerTask& task;
  Recog& recog;
  const TriggerEnrollSettings* settings;
  const TriggerEnrollInput& input;
  TriggerEnrollData& enrollment;
  int32_t taskType = 0;

  float rate = 0;     // Of the feature object, in Hz.
  float frameMs = 0;  // Its frame period.
  uint16_t spf = 0;   // Samples per frame.

  Vector<int16_t> samples;                  // The converted recording, trimmed.
  std::optional<Vector<int16_t>> filtered;  // Its A-weighted copy, when asked for and possible.
  FeatureFrames features;
  Vector<const int16_t*> rows;  // One per frame of `features`.
  uint32_t frames = 0;
  uint32_t energyBegin = 0;  // Frames of the energy bounds.
  uint32_t energyEnd = 0;
  uint32_t phraseBegin = 0;  // Frames of the aligned phrase.
  uint32_t phraseEnd = 0;
  RecordPtr<AdaptSeg> words;
  RecordPtr<AdaptSeg> phones;
  RecordPtr<AdaptSeg> models;
  RecordPtr<AdaptSeg> states;
  uint32_t offsetFrames = 0;
  uint32_t offsetSamples = 0;
  uint32_t beginFrameOffset = 0;
  uint32_t endFrameOffset = 0;
  uint32_t beginSampleOffset = 0;
  uint32_t endSampleOffset = 0;
  uint32_t chopF = 0;

  TriggerEnrollStats& stats() const { return enrollment.stats[0]; }
  // Entry `index` of the settings argument, or `fallback` beyond its list or without it.
  uint32_t param(uint32_t index, uint32_t fallback) const;
  // The same of the task's own settings.
  std::optional<uint32_t> taskParam(uint32_t index) const;
};

// The features of `samples` (with the front end primed), and the row of each frame in run.rows.
AdaptRC computeFeatures(Run& run, std::span<const int16_t> samples, FeatureFrames& features,
                        Vector<const int16_t*>* rows);

// Fills a feature record with the kept frames of `features` (rows by frame), their energies and segment ids.
AdaptRC storeFeatures(const Run& run, const FeatureFrames& features, std::span<const int16_t* const> rows,
                      TriggerFeat& feat);

// Appends the noisy copies of the settings' noise list as feature records after the clean one.
AdaptRC addNoisyCopies(Run& run);

}  // namespace vrn::enrollment
