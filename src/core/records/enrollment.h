// What a trigger task keeps of each enrollment recording: the features cut around the spoken phrase, with copies that
// have noise mixed in, and the scores, bounds and segmentations that enrollment checks and adaptation read later.
// Frame numbers count feature frames of the recording.
#pragma once

#include "core/records/dnn.h"

namespace vrn {

// The segments of an alignment, in time order, as parallel arrays.
struct AdaptSeg {
  uint32_t count;
  uint16_t* begin;
  uint16_t* end;  // Exclusive.
  int16_t* id;
  int32_t* score;  // Q5.
};
VRN_RECORD(AdaptSeg, "adapt/adaptSeg1",
           VRN_FIELD(count),
           VRN_ARRAY(begin, count),
           VRN_ARRAY(end, count),
           VRN_ARRAY(id, count),
           VRN_ARRAY(score, count));

// In the id arrays of a feature record: the frame lies in no segment.
inline constexpr uint16_t kNoSegmentId = 0xFFFF;

// Feature frames of one recording, with what was known of each frame.
struct TriggerFeat {
  uint32_t frameCount;
  uint16_t dimension;
  uint32_t valueCount;  // frameCount x dimension.
  uint32_t shape[2];    // frameCount, dimension.
  int16_t* values;      // Frame after frame.
  int16_t** rows;
  uint32_t energyCount;     // frameCount, or 0 without energies.
  uint32_t segmentIdCount;  // frameCount, or 0 without segmentations.
  uint16_t* energies;
  uint16_t* modelIds;  // The phone of each frame, as an index into the names object.
  uint16_t* stateIds;  // The search state that the same segment was aligned to.
};
VRN_RECORD(TriggerFeat, "adapt/adaptTriggerFeat1",
           VRN_FIELD(frameCount),
           VRN_FIELD(dimension),
           VRN_FIELD(valueCount),
           VRN_FIELD(shape),
           VRN_ARRAY(values, valueCount),
           VRN_NDIM(rows, shape, values),
           VRN_FIELD(energyCount),
           VRN_FIELD(segmentIdCount),
           VRN_ARRAY(energies, energyCount),
           VRN_ARRAY(modelIds, segmentIdCount),
           VRN_ARRAY(stateIds, segmentIdCount));

// The bits of TriggerEnrollStats::enrollFlags.
inline constexpr uint16_t kEnrollFromContinuousAdaptation = 0x1;
inline constexpr uint16_t kEnrollHadContext = 0x2;

// Relative frames count from speechBeginFrameOffset, that is, in the frames that the feature records keep.
struct TriggerEnrollStats {
  int32_t totalScore;
  int32_t durScore;
  int32_t score;
  uint32_t time;  // Seconds since 1970.
  uint32_t checksum;
  uint32_t waveLength;  // Samples after rate conversion, before trimming.
  uint32_t audioLength;
  int16_t* audio;
  uint32_t speechBeginFrameOffset;
  uint32_t speechBeginFramePhn;  // Relative, as are the five below.
  uint32_t speechEndFramePhn;
  uint32_t speechEndFrameOffset;
  uint32_t speechBeginFrameEnrgy;
  uint32_t speechEndFrameEnrgy;
  uint32_t clipPercent;  // Q10.
  uint32_t clipMsec;     // Q10.
  uint32_t clipFrames;
  uint16_t pronunciationLength;
  char* pronunciation;
  uint16_t bestPronunciationLength;
  char* bestPronunciation;
  uint32_t phoneSegCount;
  AdaptSeg* phoneSeg;
  uint32_t modelSegCount;
  AdaptSeg* modelSeg;
  uint16_t enrollFlags;
  uint32_t reserved1;
  uint16_t reserved2;
};
VRN_RECORD(TriggerEnrollStats, "adapt/adaptTriggerEnrollInternalStats2",
           VRN_FIELD(totalScore),
           VRN_FIELD(durScore),
           VRN_FIELD(score),
           VRN_FIELD(time),
           VRN_FIELD(checksum),
           VRN_FIELD(waveLength),
           VRN_FIELD(audioLength),
           VRN_ARRAY(audio, audioLength),
           VRN_FIELD(speechBeginFrameOffset),
           VRN_FIELD(speechBeginFramePhn),
           VRN_FIELD(speechEndFramePhn),
           VRN_FIELD(speechEndFrameOffset),
           VRN_FIELD(speechBeginFrameEnrgy),
           VRN_FIELD(speechEndFrameEnrgy),
           VRN_FIELD(clipPercent),
           VRN_FIELD(clipMsec),
           VRN_FIELD(clipFrames),
           VRN_FIELD(pronunciationLength),
           VRN_ARRAY(pronunciation, pronunciationLength),
           VRN_FIELD(bestPronunciationLength),
           VRN_ARRAY(bestPronunciation, bestPronunciationLength),
           VRN_FIELD(phoneSegCount),
           VRN_ARRAY(phoneSeg, phoneSegCount),
           VRN_FIELD(modelSegCount),
           VRN_ARRAY(modelSeg, modelSegCount),
           VRN_FIELD(enrollFlags),
           VRN_FIELD(reserved1),
           VRN_FIELD(reserved2));

// The values of TriggerEnrollData::origin.
inline constexpr uint16_t kEnrollmentAdded = 1;
inline constexpr uint16_t kEnrollmentFromContinuousAdaptation = 2;

struct TriggerEnrollData {
  uint32_t enrollmentId;
  uint16_t origin;
  uint32_t featCount;
  TriggerFeat* feats;  // The clean recording, then the noisy copies.
  uint16_t statsCount;
  TriggerEnrollStats* stats;
};
VRN_RECORD(TriggerEnrollData, "adapt/adaptTriggerEnrollInternalData2",
           VRN_FIELD(enrollmentId),
           VRN_FIELD(origin),
           VRN_FIELD(featCount),
           VRN_ARRAY(feats, featCount),
           VRN_FIELD(statsCount),
           VRN_ARRAY(stats, statsCount));

// The older layout of the statistics, without the recording's length and copy, the offset of the kept frames and the
// reserved words; its sixth word is not carried over.
struct TriggerEnrollStats1 {
  int32_t totalScore;
  int32_t durScore;
  int32_t score;
  uint32_t time;
  uint32_t checksum;
  uint32_t formerWord;
  uint32_t speechBeginFramePhn;
  uint32_t speechEndFramePhn;
  uint32_t speechEndFrameOffset;
  uint32_t speechBeginFrameEnrgy;
  uint32_t speechEndFrameEnrgy;
  uint32_t clipPercent;
  uint32_t clipMsec;
  uint32_t clipFrames;
  uint16_t pronunciationLength;
  char* pronunciation;
  uint16_t bestPronunciationLength;
  char* bestPronunciation;
  uint32_t phoneSegCount;
  AdaptSeg* phoneSeg;
  uint32_t modelSegCount;
  AdaptSeg* modelSeg;
  uint16_t enrollFlags;
};
VRN_RECORD(TriggerEnrollStats1, "adapt/adaptTriggerEnrollInternalStats1",
           VRN_FIELD(totalScore),
           VRN_FIELD(durScore),
           VRN_FIELD(score),
           VRN_FIELD(time),
           VRN_FIELD(checksum),
           VRN_FIELD(formerWord),
           VRN_FIELD(speechBeginFramePhn),
           VRN_FIELD(speechEndFramePhn),
           VRN_FIELD(speechEndFrameOffset),
           VRN_FIELD(speechBeginFrameEnrgy),
           VRN_FIELD(speechEndFrameEnrgy),
           VRN_FIELD(clipPercent),
           VRN_FIELD(clipMsec),
           VRN_FIELD(clipFrames),
           VRN_FIELD(pronunciationLength),
           VRN_ARRAY(pronunciation, pronunciationLength),
           VRN_FIELD(bestPronunciationLength),
           VRN_ARRAY(bestPronunciation, bestPronunciationLength),
           VRN_FIELD(phoneSegCount),
           VRN_ARRAY(phoneSeg, phoneSegCount),
           VRN_FIELD(modelSegCount),
           VRN_ARRAY(modelSeg, modelSegCount),
           VRN_FIELD(enrollFlags));

// The older layout of an enrollment, which holds at most one statistics record.
struct TriggerEnrollData1 {
  uint32_t enrollmentId;
  uint16_t origin;
  uint32_t featCount;
  TriggerFeat* feats;
  uint16_t statsCount;
  TriggerEnrollStats1* stats;
};
VRN_RECORD(TriggerEnrollData1, "adapt/adaptTriggerEnrollInternalData1",
           VRN_FIELD(enrollmentId),
           VRN_FIELD(origin),
           VRN_FIELD(featCount),
           VRN_ARRAY(feats, featCount),
           VRN_FIELD(statsCount),
           VRN_ARRAY(stats, statsCount));

// One recording to enroll, as the caller fills it. The input is never changed by enrolling it.
struct TriggerEnrollInputData {
  int32_t id;  // The new enrollment's, once it is added.
  uint32_t sampleCount;
  int16_t* samples;  // One channel of 16-bit linear PCM.
  uint16_t sampleRate;
  int32_t score;                 // kNoEnrollScore for none.
  uint32_t time;                 // Seconds since 1970, or kEnrollTimeNow.
  uint16_t transcriptionLength;  // With the NUL; 0 for none.
  char* transcription;
  uint16_t contextLength;
  char* context;
};
VRN_RECORD(TriggerEnrollInputData, "adapt/adaptTriggerEnrollInputData1",
           VRN_FIELD(id),
           VRN_FIELD(sampleCount),
           VRN_ARRAY(samples, sampleCount),
           VRN_FIELD(sampleRate),
           VRN_FIELD(score),
           VRN_FIELD(time),
           VRN_FIELD(transcriptionLength),
           VRN_ARRAY(transcription, transcriptionLength),
           VRN_FIELD(contextLength),
           VRN_ARRAY(context, contextLength));

inline constexpr int32_t kNoEnrollScore = INT32_MIN;
inline constexpr uint32_t kEnrollTimeNow = UINT32_MAX;
inline constexpr unsigned char kEnrollControlMark[4] = {0xDE, 0xAD, 0xBE, 0xEF};

// The input with a control string, which is never stored. The string counts when its first four bytes are
// kEnrollControlMark.
struct TriggerEnrollInput : TriggerEnrollInputData {
  const char* reserved = nullptr;
};

struct NnCheckParam {
  uint16_t values[4];
};
VRN_RECORD(NnCheckParam, "adapt/adaptNnCheckParam1", VRN_FIELD(values));

// The nets and parameters of the enrollment checks that a net decides.
struct EnrollCheckObC {
  uint32_t firstWord;
  uint16_t paramCount;
  NnCheckParam* params;
  uint16_t netCount;
  DnnF* nets;
};
VRN_RECORD(EnrollCheckObC, "adapt/adaptEnrollCheckObC1",
           VRN_FIELD(firstWord),
           VRN_FIELD(paramCount),
           VRN_ARRAY(params, paramCount),
           VRN_FIELD(netCount),
           VRN_ARRAY(nets, netCount));

}  // namespace vrn
