// Assembles current trigger task data from the separate parts that a model-building tool holds.
//
// Every part is copied: the caller keeps all it passes. Messages are printed on standard output.
#pragma once

#include <span>

#include "core/container/record.h"
#include "core/records/task_data.h"
#include "task/base/adapt.h"
#include "task/data/feature_object.h"

namespace vrn {

// A recording to take noise from.
struct NoiseSource {
  std::span<const int16_t> samples;
};

// Noise features: `frameCount` frames from `firstFrame` on of the source's features.
struct NoiseFeatureInput {
  const char* name = nullptr;
  NoiseSource source;
  uint32_t firstFrame = 0;
  uint32_t frameCount = 0;
};

// A noise recording: `sampleCount` samples from `firstSample` on, to be mixed at each of the levels (Q10 dB) in the
// room of the reverb spec of the same position.
struct NoiseWaveInput {
  const char* name = nullptr;
  NoiseSource source;
  std::span<const uint32_t> levels;
  std::span<const ReverbSpec> reverbs;  // One for each level.
  uint32_t firstSample = 0;
  int32_t sampleCount = 0;
};

struct TaskDataInputs {
  const char* taskType = nullptr;  // "trigger", "EFT", "UDT", "FT" or "CA".
  const char* text1 = nullptr;
  const char* text2 = nullptr;
  uint16_t taskLevel = 0;
  // The spotting net: one of the two, the first if both.
  const CnnC* net = nullptr;
  const DnnC* deepNet = nullptr;
  const Names* names = nullptr;
  const Names* origNames = nullptr;  // What the names map points into.
  std::span<const searchfC* const> searches;
  std::span<const uint16_t> searchIndexes;  // One for each search.
  uint16_t defaultSearchIndex = 0;
  FeatureParts features;
  int16_t svMethod = 0;  // -1 to 4.
  std::span<const uint32_t> searchParams;
  std::span<const uint32_t> phnRecParams;
  std::span<const uint32_t> enrollParams;
  const AdaptParamsTrig2* adaptParams = nullptr;
  const AdaptParamsTrig2* trainingSvParams = nullptr;
  const AdaptParamsNnsv2* nnsvParams = nullptr;
  const DnnF* discrNet = nullptr;
  std::span<const BackgroundData* const> background;
  const EnrollCheckObC* enrollCheck = nullptr;
  const char* taskId = nullptr;
  const char* language = nullptr;
  const char* version = nullptr;
  const char* text3 = nullptr;
  // The two phone lists of the adapt parameter records; null takes the default.
  const char* ignorePhns = nullptr;
  const char* phoneList2 = nullptr;
  // Vowels, repetition phones, closure phones and the fourth class; null takes the default.
  const char* phoneClasses[4] = {};
  std::span<const uint32_t> noisySvIndexes;
  std::span<const uint32_t> checkNumerators;
  std::span<const uint32_t> checkDenominators;  // As many as the numerators.
  uint16_t phraseQuality = 0;                   // Q12.
  std::span<const NoiseFeatureInput> noiseFeatures;
  std::span<const NoiseWaveInput> noiseWaves;
  const phoneRulesC* phoneRules = nullptr;
  const PronunConstant3* pronun = nullptr;
  const g2pronunC* g2pronun = nullptr;
  const textNormRulesC4* textNormRules = nullptr;
  const char* ruleGroup = nullptr;
  std::span<const OperatingPoint> operatingPoints;
};

// The phone lists and the phone classes that a task takes when none are given.
extern const char* const kDefaultIgnorePhns;
extern const char* const kDefaultPhoneClasses[4];

// 0 and the record, or a code and nothing: kAdaptInternal for a part that cannot be copied, a value out of range, no
// feature constants or no noise; kAdaptWrongParameterSet for noisy SV indexes without training SV parameters;
// kAdaptMissing for a required input missing; kAdaptExists for a repeated noise name; kAdaptNoDefaultSearch for a
// default search index that is not listed; or the code of a part's builder.
AdaptRC taskDataCreateTrig(const TaskDataInputs& in, RecordPtr<TaskDataTrig11>& out);

}  // namespace vrn
