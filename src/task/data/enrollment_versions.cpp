#include "task/data/enrollment_versions.h"

#include <utility>

#include "task/data/enrollment_records.h"
#include "task/data/record_copies.h"

namespace vrn {

RecordPtr<TriggerEnrollStats1> triggerEnrollStatsConvert2to1(adaptObject* adapt, const TriggerEnrollStats* stats) {
  if (!stats) {
    Adapt_errorSet(adapt, "Error: can't convert NULL stats object from 2 to 1");
    return nullptr;
  }
  RecordPtr<TriggerEnrollStats> copy = cloneRecord(*stats);
  if (!copy) {
    Adapt_errorSet(adapt, "Error: error cloning stats object (from 2 to 1)");
    return nullptr;
  }
  RecordPtr<TriggerEnrollStats1> converted = newRecord<TriggerEnrollStats1>();
  TriggerEnrollStats1& to = *converted;
  TriggerEnrollStats& from = *copy;
  to.totalScore = from.totalScore;
  to.durScore = from.durScore;
  to.score = from.score;
  to.time = from.time;
  to.checksum = from.checksum;
  to.formerWord = from.waveLength;
  to.speechBeginFramePhn = from.speechBeginFramePhn;
  to.speechEndFramePhn = from.speechEndFramePhn;
  to.speechEndFrameOffset = from.speechEndFrameOffset;
  to.speechBeginFrameEnrgy = from.speechBeginFrameEnrgy;
  to.speechEndFrameEnrgy = from.speechEndFrameEnrgy;
  to.clipPercent = from.clipPercent;
  to.clipMsec = from.clipMsec;
  to.clipFrames = from.clipFrames;
  to.pronunciationLength = std::exchange(from.pronunciationLength, 0);
  to.pronunciation = std::exchange(from.pronunciation, nullptr);
  to.bestPronunciationLength = std::exchange(from.bestPronunciationLength, 0);
  to.bestPronunciation = std::exchange(from.bestPronunciation, nullptr);
  to.phoneSegCount = std::exchange(from.phoneSegCount, 0);
  to.phoneSeg = std::exchange(from.phoneSeg, nullptr);
  to.modelSegCount = std::exchange(from.modelSegCount, 0);
  to.modelSeg = std::exchange(from.modelSeg, nullptr);
  to.enrollFlags = from.enrollFlags;
  return converted;  // What stays in the copy, the recording among it, goes with it.
}

RecordPtr<TriggerEnrollData1> triggerEnrollDataConvert2to1(adaptObject* adapt, const TriggerEnrollData* enrollment) {
  if (!enrollment) {
    Adapt_errorSet(adapt, "Error: can't convert NULL data object from 2 to 1");
    return nullptr;
  }
  RecordPtr<TriggerEnrollData1> converted = newRecord<TriggerEnrollData1>();
  converted->enrollmentId = enrollment->enrollmentId;
  converted->origin = enrollment->origin;
  const std::span feats = arrayOf(enrollment->feats, enrollment->featCount);
  const std::span copies = allocateArray(converted->feats, converted->featCount, feats.size());
  for (size_t i = 0; i < feats.size(); ++i) {
    if (noiseFeatClone(adapt, &copies[i], &feats[i]) != kAdaptOk) return nullptr;
  }
  const std::span stats = arrayOf(enrollment->stats, enrollment->statsCount);
  if (stats.size() > 1) {
    Adapt_errorSet(adapt, "Error: converting data, found stats > 1");
    return nullptr;
  }
  if (!stats.empty()) {
    RecordPtr<TriggerEnrollStats1> convertedStats = triggerEnrollStatsConvert2to1(adapt, stats.data());
    if (!convertedStats) return nullptr;
    moveRecord(allocateArray(converted->stats, converted->statsCount, 1).front(), std::move(convertedStats));
  }
  return converted;
}

AdaptRC triggerEnrollStats1Destroy(TriggerEnrollStats1* stats) {
  if (stats) clearRecord(*stats);
  return kAdaptOk;
}

}  // namespace vrn
