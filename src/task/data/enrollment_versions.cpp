/*
 * Converts enrollments and their statistics between two layouts through one pair of templates; the
 * record types and a table of messages fix the direction. Statistics are cloned first, and the
 * clone is then emptied into the new record, so both directions share one list of field moves. An
 * enrollment is built step by step, and the first refusal returns null, whereupon the owning
 * pointer releases what was built so far. The exported converters only pick the types, the
 * messages and the matching statistics converter.
 */
#include "task/data/enrollment_versions.h"

#include <utility>

#include "task/data/enrollment_records.h"
#include "task/data/record_copies.h"

namespace vrn {
namespace {

// The fields that both layouts of the statistics have: numbers are copied, texts and segmentations change owner.
template <typename From, typename To>
void moveSharedStats(From& from, To& to) {
  to.totalScore = from.totalScore;
  to.durScore = from.durScore;
  to.score = from.score;
  to.time = from.time;
  to.checksum = from.checksum;
  to.speechBeginFramePhn = from.speechBeginFramePhn;
  to.speechEndFramePhn = from.speechEndFramePhn;
  to.speechEndFrameOffset = from.speechEndFrameOffset;
  to.speechBeginFrameEnrgy = from.speechBeginFrameEnrgy;
  to.speechEndFrameEnrgy = from.speechEndFrameEnrgy;
  to.clipPercent = from.clipPercent;
  to.clipMsec = from.clipMsec;
  to.clipFrames = from.clipFrames;
  // From here on each length and pointer leaves the source as 0 and null, because the source is
  // freed afterwards and would otherwise free arrays that the target now owns. The target must be
  // new: its own pointers are overwritten without being freed.
  to.pronunciationLength = std::exchange(from.pronunciationLength, 0);
  to.pronunciation = std::exchange(from.pronunciation, nullptr);
  to.bestPronunciationLength = std::exchange(from.bestPronunciationLength, 0);
  to.bestPronunciation = std::exchange(from.bestPronunciation, nullptr);
  to.phoneSegCount = std::exchange(from.phoneSegCount, 0);
  to.phoneSeg = std::exchange(from.phoneSeg, nullptr);
  to.modelSegCount = std::exchange(from.modelSegCount, 0);
  to.modelSeg = std::exchange(from.modelSeg, nullptr);
  to.enrollFlags = from.enrollFlags;
}

// What a conversion says when it cannot go on.
struct Refusals {
  const char* nullStats;
  const char* cloneFailed;
  const char* nullData;
};
constexpr Refusals kUp{"Error: can't convert NULL stats object from 1 to 2",
                       "Error: error cloning stats object (from 1 to 2)",
                       "Error: can't convert NULL data object from 1 to 2"};
constexpr Refusals kDown{"Error: can't convert NULL stats object from 2 to 1",
                         "Error: error cloning stats object (from 2 to 1)",
                         "Error: can't convert NULL data object from 2 to 1"};

// The statistics are moved out of a copy, so that the source stays whole; what the copy keeps goes with it.
template <typename To, typename From>
RecordPtr<To> convertStats(adaptObject* adapt, const From* stats, const Refusals& refusals) {
  if (!stats) {
    Adapt_errorSet(adapt, refusals.nullStats);
    return nullptr;
  }
  RecordPtr<From> copy = cloneRecord(*stats);
  RecordPtr<To> converted = newRecord<To>();
  // Both results are tested together, so a failure of either one is reported with the cloning
  // message.
  if (!copy || !converted) {
    Adapt_errorSet(adapt, refusals.cloneFailed);
    return nullptr;
  }
  moveSharedStats(*copy, *converted);
  // Decided at compile time by the target type: for a target without formerWord the statement is
  // discarded, so its source needs no waveLength.
  if constexpr (requires { converted->formerWord; }) converted->formerWord = copy->waveLength;
  return converted;
}

// An enrollment with copies of its feature records and its one statistics record converted by `convert`.
template <typename To, typename From, typename Convert>
RecordPtr<To> convertData(adaptObject* adapt, const From* enrollment, const Refusals& refusals, Convert convert) {
  if (!enrollment) {
    Adapt_errorSet(adapt, refusals.nullData);
    return nullptr;
  }
  RecordPtr<To> converted = newRecord<To>();
  converted->enrollmentId = enrollment->enrollmentId;
  converted->origin = enrollment->origin;
  const std::span feats = arrayOf(enrollment->feats, enrollment->featCount);
  // The array and its count are set before the slots are filled. If a later clone fails, the
  // earlier ones are released with the new record, so one feature record that does not agree with
  // itself refuses the whole enrollment.
  const std::span copies = allocateArray(converted->feats, converted->featCount, feats.size());
  for (size_t i = 0; i < feats.size(); ++i) {
    if (noiseFeatClone(adapt, &copies[i], &feats[i]) != kAdaptOk) return nullptr;
  }
  const std::span stats = arrayOf(enrollment->stats, enrollment->statsCount);
  // The limit of one holds in both directions, since this template serves both; two statistics
  // records are refused even on the way up.
  if (stats.size() > 1) {
    Adapt_errorSet(adapt, "Error: converting data, found stats > 1");
    return nullptr;
  }
  // An enrollment without statistics is valid and converts to one without statistics.
  if (!stats.empty()) {
    auto convertedStats = convert(adapt, stats.data());
    if (!convertedStats) return nullptr;
    // The slot is allocated only after the conversion has succeeded, so a count of 1 never stands
    // beside an unconverted record.
    moveRecord(allocateArray(converted->stats, converted->statsCount, 1).front(), std::move(convertedStats));
  }
  return converted;
}

}  // namespace

RecordPtr<TriggerEnrollStats> triggerEnrollStatsConvert1to2(adaptObject* adapt, const TriggerEnrollStats1* stats) {
  return convertStats<TriggerEnrollStats>(adapt, stats, kUp);
}

RecordPtr<TriggerEnrollStats1> triggerEnrollStatsConvert2to1(adaptObject* adapt, const TriggerEnrollStats* stats) {
  return convertStats<TriggerEnrollStats1>(adapt, stats, kDown);
}

RecordPtr<TriggerEnrollData> triggerEnrollDataConvert1to2(adaptObject* adapt, const TriggerEnrollData1* enrollment) {
  return convertData<TriggerEnrollData>(adapt, enrollment, kUp, triggerEnrollStatsConvert1to2);
}

RecordPtr<TriggerEnrollData1> triggerEnrollDataConvert2to1(adaptObject* adapt, const TriggerEnrollData* enrollment) {
  return convertData<TriggerEnrollData1>(adapt, enrollment, kDown, triggerEnrollStatsConvert2to1);
}

AdaptRC triggerEnrollStats1Destroy(TriggerEnrollStats1* stats) {
  if (stats) clearRecord(*stats);
  return kAdaptOk;
}

}  // namespace vrn
