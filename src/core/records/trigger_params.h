// The parameter records of a trigger task: net adaptation, speaker-verification training, enrollment settings, PCA and
// continuous adaptation, and the noise material that enrollment mixes into its recordings.
//
// Qn means the stored integer is the value times 2^n; "thousandths" means the value times 1000. Texts count their
// terminator.
#pragma once

#include "core/records/basic.h"
#include "core/records/dnn.h"
#include "core/records/wave.h"

namespace vrn {

// For each noise that enrollment may mix in: the range of levels to draw from.
struct NoisyIdxReverb {
  uint16_t count;
  uint16_t* noiseIndexes;
  uint16_t* low;   // Thousandths.
  uint16_t* high;  // Thousandths.
};
VRN_RECORD(NoisyIdxReverb, "adapt/adaptNoisyIdxReverb1",
           VRN_FIELD(count),
           VRN_ARRAY(noiseIndexes, count),
           VRN_ARRAY(low, count),
           VRN_ARRAY(high, count));

// Net adaptation. Q12 for learning rates and dropout, Q9 for the duration factors, Q13 for the training factors.
#define VRN_PARAMS_TRIG_HEAD(F, A)      \
  F(uint32_t, firstWord)                \
  F(uint32_t, ignorePhnsLength)         \
  A(char, ignorePhns, ignorePhnsLength) \
  F(uint32_t, phoneList2Length)         \
  A(char, phoneList2, phoneList2Length) \
  F(uint32_t, noiseIndexCount)          \
  A(uint32_t, noiseIndexes, noiseIndexCount)

#define VRN_PARAMS_TRIG_REVERB(F, A) \
  F(uint32_t, reverbCount)           \
  A(NoisyIdxReverb, reverbs, reverbCount)

#define VRN_PARAMS_TRIG_TAIL(F, A)  \
  F(uint32_t, sampPerCatWithin)     \
  F(uint32_t, sampPerCatAcross)     \
  F(uint32_t, sampPerCatWithinMin)  \
  F(uint32_t, sampPerCatAcrossMin)  \
  F(uint16_t, learnRateWithin)      \
  F(uint16_t, learnRateAcross)      \
  F(uint16_t, iterationsWithin)     \
  F(uint16_t, iterationsAcross)     \
  F(uint16_t, dropoutWithin)        \
  F(uint16_t, dropoutAcross)        \
  F(uint16_t, firstInputFlag)       \
  F(uint16_t, paramA)               \
  F(uint16_t, paramAOffset)         \
  F(uint16_t, paramB)               \
  F(uint16_t, durWeight)            \
  F(uint16_t, silPercent)           \
  F(uint16_t, noisePercent)         \
  F(uint16_t, durMinFactor)         \
  F(uint16_t, durMaxFactor)         \
  F(uint16_t, gpuTraining)          \
  F(uint16_t, trainWithSurrounding) \
  F(uint16_t, trainRandFactor)      \
  F(uint16_t, learnDecay)           \
  F(uint16_t, learnRateMin)         \
  F(uint16_t, errorFunction)        \
  F(uint16_t, weightDecay)          \
  F(uint16_t, momentum)             \
  F(uint16_t, adaptedLayers)        \
  F(uint8_t, threadsEnabled)

#define VRN_PARAMS_TRIG2(F, A) VRN_PARAMS_TRIG_HEAD(F, A) VRN_PARAMS_TRIG_REVERB(F, A) VRN_PARAMS_TRIG_TAIL(F, A)
#define VRN_PARAMS_TRIG1(F, A) VRN_PARAMS_TRIG_HEAD(F, A) VRN_PARAMS_TRIG_TAIL(F, A)

// Speaker-verification (NNSV) training. Thousandths, but for the Q10 SV difference.
#define VRN_PARAMS_NNSV_HEAD(F, A)                \
  F(uint32_t, firstWord)                          \
  F(uint32_t, backgroundCount)                    \
  A(uint16_t, backgroundVectors, backgroundCount) \
  F(uint16_t, baseModelCount)                     \
  A(DnnF, baseModels, baseModelCount)             \
  F(uint32_t, noiseIndexCount)                    \
  A(uint32_t, noiseIndexes, noiseIndexCount)

#define VRN_PARAMS_NNSV_TAIL(F, A) \
  F(uint16_t, epochs)              \
  F(uint16_t, momentum)            \
  F(uint32_t, learnRate)           \
  F(uint32_t, learnRateChange)     \
  F(uint32_t, minError)            \
  F(uint32_t, dropout)             \
  F(uint32_t, scale)               \
  F(uint32_t, svDiff)

#define VRN_PARAMS_NNSV2(F, A) VRN_PARAMS_NNSV_HEAD(F, A) VRN_PARAMS_TRIG_REVERB(F, A) VRN_PARAMS_NNSV_TAIL(F, A)
#define VRN_PARAMS_NNSV1(F, A) VRN_PARAMS_NNSV_HEAD(F, A) VRN_PARAMS_NNSV_TAIL(F, A)

VRN_LISTED_RECORD(AdaptParamsTrig2, "adapt/adaptParamsTrig2", VRN_PARAMS_TRIG2);
VRN_LISTED_RECORD(AdaptParamsTrig1, "adapt/adaptParamsTrig1", VRN_PARAMS_TRIG1);
VRN_LISTED_RECORD(AdaptParamsNnsv2, "adapt/adaptParamsNnsv2", VRN_PARAMS_NNSV2);
VRN_LISTED_RECORD(AdaptParamsNnsv1, "adapt/adaptParamsNnsv1", VRN_PARAMS_NNSV1);

// The room that a noise is played in: an impulse response for each element.
struct ReverbSpec {
  uint16_t elementCount;
  uint16_t values[3];
  ArrayS2D* elements;
};
VRN_RECORD(ReverbSpec, "adapt/adaptReverbSpec1",
           VRN_FIELD(elementCount),
           VRN_FIELD(values),
           VRN_ARRAY(elements, elementCount));

struct NoiseLevels {
  uint32_t levelCount;
  uint32_t* levels;     // Q10 dB.
  ReverbSpec* reverbs;  // One for each level.
};
VRN_RECORD(NoiseLevels, "adapt/adaptNoiseLevels1",
           VRN_FIELD(levelCount),
           VRN_ARRAY(levels, levelCount),
           VRN_ARRAY(reverbs, levelCount));

// A noise recording of task data, and the levels at which it is mixed. The wave's parameters are its sample rate, 0
// and 1.
struct NoiseWave2 {
  uint32_t levelCount;
  uint32_t* levels;  // Q10 dB.
  uint32_t reverbCount;
  ReverbSpec* reverbs;
  WaveRecord wave;
};
VRN_RECORD(NoiseWave2, "adapt/adaptNoiseWave2",
           VRN_FIELD(levelCount),
           VRN_ARRAY(levels, levelCount),
           VRN_FIELD(reverbCount),
           VRN_ARRAY(reverbs, reverbCount),
           VRN_FIELD(wave));

struct NoiseWave1 {
  uint32_t levelCount;
  uint32_t* levels;
  WaveRecord wave;
};
VRN_RECORD(NoiseWave1, "adapt/adaptNoiseWave1",
           VRN_FIELD(levelCount),
           VRN_ARRAY(levels, levelCount),
           VRN_FIELD(wave));

// Positions of TriggerEnrollSettings::params and of the enrollment parameters of task data.
enum EnrollParam : uint32_t {
  kEnrollFindSpeechMinDur = 5,
  kEnrollFindSpeechMinSnr = 6,
  kEnrollFindSpeechPop = 7,
  kEnrollDoSpeechDetect = 8,
  kEnrollContextPostprocess = 14,
  kEnrollNumEnrollments = 15,
  kEnrollNumWithContext = 16,
  kEnrollSaveAudio = 17,
  kEnrollUseSideStates = 18,
  kEnrollUseGrammarAlignments = 19,
  kEnrollMinDb = 20,
  kEnrollMaxDb = 21,
  kEnrollApproxZero = 22,
  kEnrollParamCount = 23,
};

// The number of enrollments that a list too short to say takes.
inline constexpr uint32_t kDefaultEnrollmentCount = 3;

// The enrollment checks, by their position in the threshold lists.
enum EnrollCheck : uint32_t {
  kCheckEnergyMin,
  kCheckEnergyStdDev,
  kCheckSilBegMsec,
  kCheckSilEndMsec,
  kCheckSnr,
  kCheckRecordingVariance,
  kCheckPoorRecordingsLimit,
  kCheckClippingFrames,
  kCheckVowelDur,
  kCheckRepetition,
  kCheckSilInPhrase,
  kCheckSpot,
  kEnrollCheckCount,
};

// Texts are NUL-ended names back to back; each offset points at one, and each index names shared data.
#define VRN_NAMED_SHARED(F, A, prefix)        \
  F(uint32_t, prefix##Count)                  \
  F(uint32_t, prefix##NamesLength)            \
  A(char, prefix##Names, prefix##NamesLength) \
  A(uint32_t, prefix##Offsets, prefix##Count) \
  A(uint32_t, prefix##SharedIndexes, prefix##Count)

#define VRN_ENROLL_SETTINGS(F, A)                   \
  F(uint16_t, paramCount)                           \
  A(uint32_t, params, paramCount)                   \
  F(uint32_t, checkCount)                           \
  A(uint32_t, checkNumerators, checkCount)          \
  A(uint32_t, checkDenominators, checkCount)        \
  F(uint16_t, phraseQuality)                        \
  VRN_NAMED_SHARED(F, A, noiseFeat)                 \
  VRN_NAMED_SHARED(F, A, noiseWave)                 \
  A(NoiseLevels, noiseLevels, noiseWaveCount)       \
  F(uint32_t, vowelsLength)                         \
  A(char, vowels, vowelsLength)                     \
  F(uint32_t, repetitionPhonesLength)               \
  A(char, repetitionPhones, repetitionPhonesLength) \
  F(uint32_t, closurePhonesLength)                  \
  A(char, closurePhones, closurePhonesLength)       \
  F(uint32_t, fourthClassLength)                    \
  A(char, fourthClass, fourthClassLength)

VRN_LISTED_RECORD(TriggerEnrollSettings, "adapt/adaptTriggerEnrollSettings1", VRN_ENROLL_SETTINGS);

#define VRN_PCA_PARAMS(F, A)       \
  F(uint16_t, eigenvectorCount)    \
  F(uint16_t, reserved1)           \
  F(uint16_t, reserved2)           \
  F(uint32_t, noiseWavSubLenMs)    \
  F(uint16_t, precompute)          \
  F(uint16_t, useDelta)            \
  F(int32_t, enrollMinSnr)         \
  F(int32_t, enrollMaxSnr)         \
  F(uint16_t, enrollNumNoise)      \
  F(int16_t, enrollRandScale)      \
  F(uint16_t, enrollInClassCount)  \
  F(uint16_t, enrollOutClassCount) \
  F(uint16_t, enrollLearnRate)     \
  F(uint16_t, enrollLearnDecay)    \
  F(uint16_t, enrollMaxIters)      \
  F(uint16_t, enrollUseSynthNoise) \
  F(uint16_t, enrollUseDistance)   \
  F(uint16_t, enrollUseSd)

VRN_LISTED_RECORD(PcaParams2, "adapt/adaptPcaParams2", VRN_PCA_PARAMS);

#define VRN_CONT_ADAPT_PARAMS(F, A)                   \
  F(int32_t, snrThresh)                               \
  F(int16_t, clusterNnsv0Thresh)                      \
  F(int16_t, acceptNnsv0Thresh)                       \
  F(uint16_t, oldVsBad)                               \
  F(uint16_t, stopClusterAtN)                         \
  F(uint16_t, minPoolSize)                            \
  F(uint32_t, maxPoolSize)                            \
  F(uint32_t, maxDataInCluster)                       \
  F(uint16_t, maxNumUsers)                            \
  F(uint16_t, mode)                                   \
  F(uint16_t, initSearchOffset)                       \
  F(uint16_t, enrollThresholdCount)                   \
  A(uint16_t, enrollThresholds, enrollThresholdCount) \
  F(uint16_t, evalThresholdCount)                     \
  A(uint16_t, evalThresholds, evalThresholdCount)     \
  F(uint32_t, reserved1)                              \
  F(uint32_t, reserved2)

VRN_LISTED_RECORD(ContAdaptParams2, "adapt/adaptContAdaptParams2", VRN_CONT_ADAPT_PARAMS);

// All of a task's adjustable parameters, saved to be loaded into a task of the same CRC.
#define VRN_TASK_PARAMS_TRIG(F, A)                              \
  F(uint32_t, taskCrc)                                          \
  F(uint16_t, searchParamCount)                                 \
  A(uint32_t, searchParams, searchParamCount)                   \
  F(uint16_t, phnRecParamCount)                                 \
  A(uint32_t, phnRecParams, phnRecParamCount)                   \
  F(uint16_t, trigParamCount)                                   \
  A(AdaptParamsTrig2, trigParams, trigParamCount)               \
  F(uint16_t, nnsvParamCount)                                   \
  A(AdaptParamsNnsv2, nnsvParams, nnsvParamCount)               \
  F(uint16_t, enrollSettingsCount)                              \
  A(TriggerEnrollSettings, enrollSettings, enrollSettingsCount) \
  F(uint16_t, pcaParamCount)                                    \
  A(PcaParams2, pcaParams, pcaParamCount)                       \
  F(uint16_t, contAdaptParamCount)                              \
  A(ContAdaptParams2, contAdaptParams, contAdaptParamCount)

VRN_LISTED_RECORD(TaskParamsTrig, "adapt/adaptTaskParamsTrig1", VRN_TASK_PARAMS_TRIG);

}  // namespace vrn
