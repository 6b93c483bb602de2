// The tunable parameters of a task, one by one through a fixed table of named IDs, and all at once as a saved set.
//
// A read converts the stored integer to a float by the parameter's scale; a write converts back, saturating to 32
// bits (NaN is 0) before the value is cut to the field's width. Parameters whose record a task lacks read as their
// table's default, or fail with kAdaptNotFound.
#pragma once

#include "task/trigger/trigger_task.h"

namespace vrn {

// The IDs by which callers name the parameters.
enum TaskParamId : int32_t {
  kParamModelType = 1,
  kParamTaskObjectVersion = 2,
  kParamSvMethod = 3,
  kParamFeatureType = 4,
  kParamSampleRate = 5,
  kParamFrameSize = 6,
  kParamSaveEnrollmentAudio = 7,
  kParamUseSideStates = 8,
  kParamUseGrammarAlignments = 9,
  kParamNumEnrollments = 10,
  kParamNumEnrollmentsWithContext = 11,
  kParamShortPen = 12,
  kParamLongPen = 13,
  kParamAbsBeam = 14,
  kParamDelay1 = 15,
  kParamDelayM = 16,
  kParamEpqMin = 17,
  kParamSvThreshold = 18,
  kParamSampPerCatAcross = 19,
  kParamSampPerCatAcrossMin = 20,
  kParamLearnRateAcross = 21,
  kParamIterationsAcross = 22,
  kParamDropoutAcross = 23,
  kParamSampPerCatWithin = 24,
  kParamSampPerCatWithinMin = 25,
  kParamLearnRateWithin = 26,
  kParamIterationsWithin = 27,
  kParamDropoutWithin = 28,
  kParamParamA = 29,
  kParamParamAOffset = 30,
  kParamParamB = 31,
  kParamDurWeight = 32,
  kParamSilPercent = 33,
  kParamNoisePercent = 34,
  kParamDurMinFactor = 35,
  kParamDurMaxFactor = 36,
  kParamTrainRandFactor = 37,
  kParamLearnDecay = 38,
  kParamLearnRateMin = 39,
  kParamWeightDecay = 40,
  kParamMomentum = 41,
  kParamLayers = 42,
  kParamEnableThreads = 43,
  kParamPhnRecBeam = 44,
  kParamPhnRecShortPen = 45,
  kParamPhnRecLongPen = 46,
  kParamPhnRecGarbage = 47,
  kParamPhnRecDurWeight = 48,
  kParamFindSpeechMinDur = 49,
  kParamFindSpeechMinSnr = 50,
  kParamFindSpeechPop = 51,
  kParamDoSpeechDetect = 52,
  kParamContextPostprocess = 53,
  kParamNnsvEpochs = 54,
  kParamNnsvLearnRate = 55,
  kParamNnsvMomentum = 56,
  kParamNnsvDLearnRate = 57,
  kParamNnsvMinErr = 58,
  kParamNnsvDropout = 59,
  kParamNnsvScale = 60,
  kParamNnsvSvDiff = 61,
  kParamCheckTriggerPhraseQuality = 62,
  kParamCheckTriggerEnergyMin = 63,
  kParamCheckTriggerEnergyStdDev = 64,
  kParamCheckTriggerSilBegMsec = 65,
  kParamCheckTriggerSilEndMsec = 66,
  kParamCheckTriggerSnr = 67,
  kParamCheckTriggerRecordingVariance = 68,
  kParamCheckTriggerPoorRecordingsLimit = 69,
  kParamCheckTriggerClippingFrames = 70,
  kParamCheckTriggerVowelDur = 71,
  kParamCheckTriggerRepetition = 72,
  kParamCheckTriggerSilInPhrase = 73,
  kParamCheckTriggerSpot = 74,
  kParamNumThreads = 75,
  kParamPcaNumEigenvectors = 76,
  kParamPcaNoiseWavSubLenMs = 77,
  kParamPcaPrecompute = 78,
  kParamPcaUseDelta = 79,
  kParamPcaEnrollMinSnr = 80,
  kParamPcaEnrollMaxSnr = 81,
  kParamPcaEnrollNumNoise = 82,
  kParamPcaEnrollRandScale = 83,
  kParamPcaEnrollInClassCount = 84,
  kParamPcaEnrollOutClassCount = 85,
  kParamPcaEnrollLearnRate = 86,
  kParamPcaEnrollLearnRateDecay = 87,
  kParamPcaEnrollMaxIters = 88,
  kParamPcaEnrollUseSynthNoise = 89,
  kParamPcaEnrollUseDistance = 90,
  kParamPcaEnrollUseSd = 91,
  kParamCaSnrThresh = 92,
  kParamCaClusterNnsv0Thresh = 93,
  kParamCaAcceptNnsv0Thresh = 94,
  kParamCaMinPoolSize = 95,
  kParamCaMaxPoolSize = 96,
  kParamCaMaxDataInCluster = 97,
  kParamCaOldVsBad = 98,
  kParamCaStopClusterAtN = 99,
  kParamCaMaxNumUsers = 100,
  kParamCaEvalThreshold = 101,
  kParamCaMode = 102,
  kParamCaInitSearchOffset = 103,
  kParamCaOperatingPoint = 104,
};

inline constexpr int32_t kTaskParamCount = kParamCaOperatingPoint;
// taskGetAll hands out one more, which stays 0.
inline constexpr int32_t kTaskParamSlots = 105;
// What taskGetAll gives for a parameter that cannot be read.
inline constexpr float kTaskParamUnreadable = -32768.0F;
// What a failed read leaves, and what a present task without the record reads for some parameters.
inline constexpr float kTaskParamAbsent = -1000.0F;

struct TaskParamEntry {
  const char* name;
  int32_t id;
  int32_t hidden;
};

// In table order; every ID from 1 to 104 once.
std::span<const TaskParamEntry> taskParamTable();

AdaptRC taskGet(adaptObject* adapt, const char* taskName, int32_t id, float* value, bool includeHidden);
AdaptRC Adapt_taskGet(adaptObject* adapt, const char* taskName, int32_t id, float* value);
AdaptRC Adapt_taskSet(adaptObject* adapt, const char* taskName, int32_t id, float value);
AdaptRC taskGetAll(adaptObject* adapt, const char* taskName, Vector<float>& values, bool includeHidden);

// The task's ID, language, version, and its operating points as comma-separated lines under a header.
AdaptRC taskID(adaptObject* adapt, const char* taskName, Vector<String>& identity);

uint16_t taskParamHidden(int32_t id);
// 0 and the ID, or -1 for a name that is not in the table.
int32_t taskParamId(const char* name, int32_t* id);
// kAdaptNotFound for an unknown ID, and the name is then empty.
AdaptRC taskParamName(int32_t id, String* name);

// A set of the task's adjustable parameters, marked with its CRC.
AdaptRC taskTriggerParamsSave(adaptObject* adapt, const TriggerTask* task, RecordPtr<TaskParamsTrig>& out);
// Replaces the task's adjustable parameters with those of a set that was saved from a task of the same CRC (else
// kAdaptForeignData). The noise that the enrollment settings name keeps the task's own shared entries, found by name
// (kAdaptForeignData for a name the task lacks). Nothing changes on failure.
AdaptRC taskTriggerParamsLoad(adaptObject* adapt, const char* taskName, const TaskParamsTrig* params);

AdaptRC taskParamsSaveIntoObject(adaptObject* adapt, const char* taskName, RecordPtr<TaskParamsHolder>& out);
AdaptRC taskParamsLoad(adaptObject* adapt, const char* taskName, const TaskParamsHolder* holder);
AdaptRC taskParamsDestroy(RecordPtr<TaskParamsHolder> holder);

}  // namespace vrn
