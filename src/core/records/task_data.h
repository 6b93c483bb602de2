// Trigger task data: the self-contained stored form of one trigger task, in each of the layouts that files carry.
//
// Every layout lists the same kinds of field in the same order; newer ones add fields and name newer layouts of the
// records inside. The lists below are written once and assembled per layout, so that a field has one name in all of
// them. Texts count their terminator.
#pragma once

#include "core/records/cnn.h"
#include "core/records/dnn.h"
#include "core/records/enrollment.h"
#include "core/records/feature_object.h"
#include "core/records/names.h"
#include "core/records/search.h"
#include "core/records/text_to_phone.h"
#include "core/records/trigger_params.h"

namespace vrn {

// Kinds of object that no file describes: task data that holds one cannot be read.
VRN_OPAQUE_RECORD(PhonemeRecConstants, "phonerec/const2");
VRN_OPAQUE_RECORD(AdaptPca1, "adapt/adaptPca1");
VRN_OPAQUE_RECORD(AdaptPca2, "adapt/adaptPca2");
VRN_OPAQUE_RECORD(AdaptContAdapt1, "adapt/adaptContAdapt1");
VRN_OPAQUE_RECORD(AdaptContAdapt2, "adapt/adaptContAdapt2");

// The spotting net: one three-layer net or one deep net.
struct AcousticModel {
  uint16_t netCount;
  CnnC* nets;
  uint16_t deepNetCount;
  DnnC* deepNets;
};
VRN_RECORD(AcousticModel, "adapt/adaptAcousticModel1",
           VRN_FIELD(netCount),
           VRN_ARRAY(nets, netCount),
           VRN_FIELD(deepNetCount),
           VRN_ARRAY(deepNets, deepNetCount));

struct OperatingPoint {
  int16_t index;
  int16_t scoreOffset;  // Q5.
  int16_t svThreshold;  // Q13.
  uint16_t fourth;
  uint16_t labelLength;
  char* label;
};
VRN_RECORD(OperatingPoint, "adapt/adaptOperatingPoint1",
           VRN_FIELD(index),
           VRN_FIELD(scoreOffset),
           VRN_FIELD(svThreshold),
           VRN_FIELD(fourth),
           VRN_FIELD(labelLength),
           VRN_ARRAY(label, labelLength));

// The value of TaskDataTrig*::noticeLength.
inline constexpr uint16_t kTaskDataNoticeLength = 129;

// clang-format off
#define VRN_TEXT(F, A, name)  \
  F(uint16_t, name##Length)   \
  A(char, name, name##Length)

#define VRN_TD_HEAD(F, A) \
  VRN_TEXT(F, A, text1)   \
  VRN_TEXT(F, A, text2)
#define VRN_TD_LEVEL(F, A) F(uint16_t, taskLevel)
#define VRN_TD_IDS(F, A)        \
  VRN_TEXT(F, A, taskType)      \
  VRN_TEXT(F, A, taskId)        \
  VRN_TEXT(F, A, language)      \
  VRN_TEXT(F, A, version)       \
  VRN_TEXT(F, A, text3)         \
  A(char, notice, noticeLength) \
  F(uint16_t, noticeLength)
#define VRN_TD_SV(F, A) F(uint16_t, svMethod)
#define VRN_TD_MODEL(F, A)                             \
  F(uint16_t, acousticModelCount)                      \
  A(AcousticModel, acousticModels, acousticModelCount)
#define VRN_TD_TXT_TO_PHN(F, A)           \
  F(uint16_t, txtToPhnCCount)             \
  A(TxtToPhnC, txtToPhnC, txtToPhnCCount)
#define VRN_TD_PCA(F, A, Pca, ContAdapt)  \
  F(uint16_t, pcaCount)                   \
  A(Pca, pca, pcaCount)                   \
  F(uint16_t, contAdaptCount)             \
  A(ContAdapt, contAdapt, contAdaptCount)
// Layouts 2 and 3 give only the lengths of two reserved texts, which are never stored.
#define VRN_TD_RESERVED_LENGTHS(F, A) \
  F(uint16_t, reserved1Length)        \
  F(uint16_t, reserved2Length)
#define VRN_TD_RESERVED(F, A)          \
  F(uint16_t, reservedLenP1)           \
  A(uint8_t, reserved1, reservedLenP1) \
  F(uint32_t, reservedWord1)           \
  F(uint32_t, reservedWord2)
#define VRN_TD_NAMES_TO_FEATURES(F, A, Search, FeatureOb)   \
  F(uint16_t, namesCount)                                   \
  A(Names, names, namesCount)                               \
  F(uint16_t, origNamesCount)                               \
  A(Names, origNames, origNamesCount)                       \
  F(uint32_t, namesCrc)                                     \
  F(uint32_t, origNamesCrc)                                 \
  F(uint32_t, namesMapCount)                                \
  A(uint32_t, namesMap, namesMapCount)                      \
  F(uint16_t, searchCount)                                  \
  A(Search, searches, searchCount)                          \
  A(uint16_t, searchIndexes, searchCount)                   \
  F(uint16_t, defaultSearchIndex)                           \
  F(uint16_t, phonemeSearchCount)                           \
  A(PhonemeRecConstants, phonemeSearch, phonemeSearchCount) \
  F(uint16_t, featureObCount)                               \
  A(FeatureOb, featureOb, featureObCount)
#define VRN_TD_PARAMS(F, A, ParamsTrig, ParamsNnsv) \
  F(uint16_t, searchParamCount)                     \
  A(uint32_t, searchParams, searchParamCount)       \
  F(uint16_t, phnRecParamCount)                     \
  A(uint32_t, phnRecParams, phnRecParamCount)       \
  F(uint16_t, enrollParamCount)                     \
  A(uint32_t, enrollParams, enrollParamCount)       \
  F(uint16_t, trigParamCount)                       \
  A(ParamsTrig, trigParams, trigParamCount)         \
  F(uint16_t, nnsvParamCount)                       \
  A(ParamsNnsv, nnsvParams, nnsvParamCount)         \
  F(uint16_t, backgroundCount)                      \
  A(BackgroundHolder, background, backgroundCount)
#define VRN_TD_DISCR(F, A)             \
  F(uint16_t, discrObCCount)           \
  A(DiscrObC, discrObC, discrObCCount)
#define VRN_TD_PHONE_CLASS(F, A, name) \
  F(uint32_t, name##Length)            \
  A(char, name, name##Length)
#define VRN_TD_NOISE(F, A, prefix, Record)    \
  F(uint32_t, prefix##Count)                  \
  F(uint32_t, prefix##NamesLength)            \
  A(char, prefix##Names, prefix##NamesLength) \
  A(uint32_t, prefix##Offsets, prefix##Count) \
  A(Record, prefix##s, prefix##Count)
#define VRN_TD_TAIL(F, A, NoiseWave)         \
  F(uint32_t, checkCount)                    \
  A(uint32_t, checkNumerators, checkCount)   \
  A(uint32_t, checkDenominators, checkCount) \
  F(uint16_t, phraseQuality)                 \
  VRN_TD_PHONE_CLASS(F, A, vowels)           \
  VRN_TD_PHONE_CLASS(F, A, repetitionPhones) \
  VRN_TD_PHONE_CLASS(F, A, closurePhones)    \
  VRN_TD_PHONE_CLASS(F, A, fourthClass)      \
  VRN_TD_NOISE(F, A, noiseFeat, TriggerFeat) \
  VRN_TD_NOISE(F, A, noiseWave, NoiseWave)
#define VRN_TD_OPERATING_POINTS(F, A)                     \
  F(uint16_t, operatingPointCount)                        \
  A(OperatingPoint, operatingPoints, operatingPointCount)
#define VRN_TD_ENROLL_CHECK(F, A)                  \
  F(uint16_t, enrollCheckCount)                    \
  A(EnrollCheckObC, enrollCheck, enrollCheckCount)

#define VRN_TASK_DATA_1(F, A)                             \
  VRN_TD_HEAD(F, A)                                       \
  VRN_TD_IDS(F, A)                                        \
  VRN_TD_MODEL(F, A)                                      \
  VRN_TD_NAMES_TO_FEATURES(F, A, searchfC15, FeatureObC1) \
  VRN_TD_PARAMS(F, A, AdaptParamsTrig1, AdaptParamsNnsv1) \
  VRN_TD_TAIL(F, A, NoiseWave1)

#define VRN_TASK_DATA_2_3(F, A, FeatureOb)                \
  VRN_TD_HEAD(F, A)                                       \
  VRN_TD_IDS(F, A)                                        \
  VRN_TD_SV(F, A)                                         \
  VRN_TD_MODEL(F, A)                                      \
  VRN_TD_TXT_TO_PHN(F, A)                                 \
  VRN_TD_RESERVED_LENGTHS(F, A)                           \
  VRN_TD_NAMES_TO_FEATURES(F, A, searchfC15, FeatureOb)   \
  VRN_TD_PARAMS(F, A, AdaptParamsTrig1, AdaptParamsNnsv1) \
  VRN_TD_TAIL(F, A, NoiseWave1)
#define VRN_TASK_DATA_2(F, A) VRN_TASK_DATA_2_3(F, A, FeatureObC1)
#define VRN_TASK_DATA_3(F, A) VRN_TASK_DATA_2_3(F, A, FeatureObC2)

#define VRN_TASK_DATA_4_7(F, A, Search, FeatureOb)        \
  VRN_TD_HEAD(F, A)                                       \
  VRN_TD_IDS(F, A)                                        \
  VRN_TD_SV(F, A)                                         \
  VRN_TD_MODEL(F, A)                                      \
  VRN_TD_TXT_TO_PHN(F, A)                                 \
  VRN_TD_RESERVED(F, A)                                   \
  VRN_TD_NAMES_TO_FEATURES(F, A, Search, FeatureOb)       \
  VRN_TD_PARAMS(F, A, AdaptParamsTrig1, AdaptParamsNnsv1) \
  VRN_TD_DISCR(F, A)                                      \
  VRN_TD_TAIL(F, A, NoiseWave1)
#define VRN_TASK_DATA_4(F, A) VRN_TASK_DATA_4_7(F, A, searchfC15, FeatureObC3)
#define VRN_TASK_DATA_5(F, A) VRN_TASK_DATA_4_7(F, A, searchfC15, FeatureObC4)
#define VRN_TASK_DATA_6(F, A) VRN_TASK_DATA_4_7(F, A, searchfC, FeatureObC4)
#define VRN_TASK_DATA_7(F, A) VRN_TASK_DATA_4_7(F, A, searchfC, FeatureObC5)

#define VRN_TASK_DATA_8_BODY(F, A)                        \
  VRN_TD_IDS(F, A)                                        \
  VRN_TD_SV(F, A)                                         \
  VRN_TD_MODEL(F, A)                                      \
  VRN_TD_TXT_TO_PHN(F, A)                                 \
  VRN_TD_PCA(F, A, AdaptPca1, AdaptContAdapt1)            \
  VRN_TD_RESERVED(F, A)                                   \
  VRN_TD_NAMES_TO_FEATURES(F, A, searchfC, FeatureObC5)   \
  VRN_TD_PARAMS(F, A, AdaptParamsTrig2, AdaptParamsNnsv2) \
  VRN_TD_DISCR(F, A)                                      \
  VRN_TD_TAIL(F, A, NoiseWave2)
#define VRN_TASK_DATA_8(F, A) \
  VRN_TD_HEAD(F, A)           \
  VRN_TASK_DATA_8_BODY(F, A)
#define VRN_TASK_DATA_9(F, A)   \
  VRN_TD_HEAD(F, A)             \
  VRN_TD_LEVEL(F, A)            \
  VRN_TASK_DATA_8_BODY(F, A)    \
  VRN_TD_OPERATING_POINTS(F, A)
#define VRN_TASK_DATA_10(F, A) \
  VRN_TASK_DATA_9(F, A)        \
  VRN_TD_ENROLL_CHECK(F, A)

// Layout 11 differs from 10 only in the PCA and continuous-adaptation records that it names.
#define VRN_TASK_DATA_11(F, A)                            \
  VRN_TD_HEAD(F, A)                                       \
  VRN_TD_LEVEL(F, A)                                      \
  VRN_TD_IDS(F, A)                                        \
  VRN_TD_SV(F, A)                                         \
  VRN_TD_MODEL(F, A)                                      \
  VRN_TD_TXT_TO_PHN(F, A)                                 \
  VRN_TD_PCA(F, A, AdaptPca2, AdaptContAdapt2)            \
  VRN_TD_RESERVED(F, A)                                   \
  VRN_TD_NAMES_TO_FEATURES(F, A, searchfC, FeatureObC5)   \
  VRN_TD_PARAMS(F, A, AdaptParamsTrig2, AdaptParamsNnsv2) \
  VRN_TD_DISCR(F, A)                                      \
  VRN_TD_TAIL(F, A, NoiseWave2)                           \
  VRN_TD_OPERATING_POINTS(F, A)                           \
  VRN_TD_ENROLL_CHECK(F, A)
// clang-format on

VRN_LISTED_RECORD(TaskDataTrig1, "adapt/taskDataTrig1", VRN_TASK_DATA_1);
VRN_LISTED_RECORD(TaskDataTrig2, "adapt/taskDataTrig2", VRN_TASK_DATA_2);
VRN_LISTED_RECORD(TaskDataTrig3, "adapt/taskDataTrig3", VRN_TASK_DATA_3);
VRN_LISTED_RECORD(TaskDataTrig4, "adapt/taskDataTrig4", VRN_TASK_DATA_4);
VRN_LISTED_RECORD(TaskDataTrig5, "adapt/taskDataTrig5", VRN_TASK_DATA_5);
VRN_LISTED_RECORD(TaskDataTrig6, "adapt/taskDataTrig6", VRN_TASK_DATA_6);
VRN_LISTED_RECORD(TaskDataTrig7, "adapt/taskDataTrig7", VRN_TASK_DATA_7);
VRN_LISTED_RECORD(TaskDataTrig8, "adapt/taskDataTrig8", VRN_TASK_DATA_8);
VRN_LISTED_RECORD(TaskDataTrig9, "adapt/taskDataTrig9", VRN_TASK_DATA_9);
VRN_LISTED_RECORD(TaskDataTrig10, "adapt/taskDataTrig10", VRN_TASK_DATA_10);
VRN_LISTED_RECORD(TaskDataTrig11, "adapt/taskDataTrig11", VRN_TASK_DATA_11);

static_assert(containerType<TaskDataTrig1>().fieldCount == 68);
static_assert(containerType<TaskDataTrig2>().fieldCount == 73 && containerType<TaskDataTrig3>().fieldCount == 73);
static_assert(containerType<TaskDataTrig4>().fieldCount == 77 && containerType<TaskDataTrig7>().fieldCount == 77);
static_assert(containerType<TaskDataTrig8>().fieldCount == 81);
static_assert(containerType<TaskDataTrig9>().fieldCount == 84);
static_assert(containerType<TaskDataTrig10>().fieldCount == 86 && containerType<TaskDataTrig11>().fieldCount == 86);

}  // namespace vrn
