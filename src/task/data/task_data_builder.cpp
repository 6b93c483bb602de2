// Assembling trigger task data. The record is built part by part into memory that it owns from the start, so a
// failure at any point frees what was made and leaves the caller's parts alone.
#include "task/data/task_data_builder.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/base/console.h"
#include "speech/names.h"
#include "speech/search_model.h"
#include "task/data/record_copies.h"
#include "task/data/search_versions.h"
#include "task/data/text_to_phone.h"

namespace vrn {

extern const char kTaskDataNotice[];

namespace {

constexpr std::string_view kTaskTypes[] = {"UDT", "FT", "EFT", "CA", "trigger"};
constexpr int16_t kLowestSvMethod = -1;
constexpr int16_t kHighestSvMethod = 4;
constexpr uint32_t kNoNoisySvIndex = UINT32_MAX;  // -1.

// Prints the message with its newline and returns the code.
AdaptRC fail(AdaptRC code, const char* message) {
  printOut("%s\n", message);
  return code;
}

template <typename Count>
void copyText(char*& text, Count& length, const char* given) {
  if (given) setText(text, length, given);
}

template <typename Count>
void copyList(uint32_t*& list, Count& count, std::span<const uint32_t> values) {
  if (!values.empty()) setArray(list, count, values);
}

AdaptRC checkRequired(const TaskDataInputs& in) {
  const bool given = in.taskType && in.text1 && in.text2 && in.names && in.searchParams.data() &&
                     in.enrollParams.data() && in.adaptParams && (in.net || in.deepNet);
  if (!given) return fail(kAdaptMissing, "Error: a required input of the task data is missing");
  const auto& f = in.features;
  if (!f.mfcc && !f.pmvdrFloat && !f.pmvdr && !f.fbank && !f.modfeature && !f.context) {
    return fail(kAdaptInternal, "Error: no feature constants given");
  }
  return kAdaptOk;
}

AdaptRC copyHead(const TaskDataInputs& in, TaskDataTrig11& r) {
  setText(r.text1, r.text1Length, in.text1);
  setText(r.text2, r.text2Length, in.text2);
  r.taskLevel = in.taskLevel;
  setText(r.taskType, r.taskTypeLength, in.taskType);
  if (std::ranges::find(kTaskTypes, std::string_view(in.taskType)) == std::end(kTaskTypes)) {
    printOut("Unknown task type : %s\n", in.taskType);
    return kAdaptInternal;
  }
  copyText(r.taskId, r.taskIdLength, in.taskId);
  copyText(r.language, r.languageLength, in.language);
  copyText(r.version, r.versionLength, in.version);
  copyText(r.text3, r.text3Length, in.text3);
  setArray(r.notice, r.noticeLength, std::string_view(kTaskDataNotice, kTaskDataNoticeLength));
  return kAdaptOk;
}

AdaptRC copyModel(const TaskDataInputs& in, TaskDataTrig11& r) {
  if (in.svMethod < kLowestSvMethod || in.svMethod > kHighestSvMethod) {
    return fail(kAdaptInternal, "Error: unknown SV method");
  }
  r.svMethod = static_cast<uint16_t>(in.svMethod);
  AcousticModel& model = allocateArray(r.acousticModels, r.acousticModelCount, 1)[0];
  if (in.net) {
    RecordPtr<CnnC> net = cloneRecord(*in.net);
    if (!net) return fail(kAdaptInternal, "Error cloning cnnC object");
    moveRecord(allocateArray(model.nets, model.netCount, 1)[0], std::move(net));
  } else {
    RecordPtr<DnnC> net = cloneRecord(*in.deepNet);
    if (!net) return fail(kAdaptInternal, "Error cloning cdnnC object");
    moveRecord(allocateArray(model.deepNets, model.deepNetCount, 1)[0], std::move(net));
  }
  return kAdaptOk;
}

AdaptRC copyNames(const TaskDataInputs& in, TaskDataTrig11& r) {
  RecordPtr<Names> names = namesClone(in.names);
  if (!names) return fail(kAdaptInternal, "Error cloning names object");
  r.namesCrc = namesCrcUsed(*names);
  moveRecord(allocateArray(r.names, r.namesCount, 1)[0], std::move(names));
  if (!in.origNames) return kAdaptOk;
  RecordPtr<Names> orig = namesClone(in.origNames);
  if (!orig) return fail(kAdaptInternal, "Error cloning origNames object");
  r.origNamesCrc = namesCrcUsed(*orig);
  moveRecord(allocateArray(r.origNames, r.origNamesCount, 1)[0], std::move(orig));
  Vector<uint32_t> map;
  if (const AdaptRC code = namesRemap(r.names, r.origNames, &map, 1)) return code;
  if (!map.empty()) setArray(r.namesMap, r.namesMapCount, map);
  return kAdaptOk;
}

AdaptRC copySearches(const TaskDataInputs& in, TaskDataTrig11& r) {
  if (in.searches.empty()) return fail(kAdaptInternal, "Must specify at least one EFT search or phoneme search");
  if (in.searchIndexes.size() < in.searches.size() ||
      std::ranges::any_of(in.searches, [](const searchfC* search) { return !search; })) {
    return fail(kAdaptMissing, "Error: every search needs its index");
  }
  const std::span searches = allocateArray(r.searches, r.searchCount, in.searches.size());
  for (size_t i = 0; i < searches.size(); ++i) searchfCCopyInto(searches[i], *in.searches[i]);
  r.searchCount = 0;
  setArray(r.searchIndexes, r.searchCount, in.searchIndexes.first(in.searches.size()));
  r.defaultSearchIndex = in.defaultSearchIndex;
  if (std::ranges::find(in.searchIndexes.first(in.searches.size()), in.defaultSearchIndex) ==
      in.searchIndexes.first(in.searches.size()).end()) {
    return fail(kAdaptNoDefaultSearch, "Error: can't find default search index in list of index values");
  }
  return kAdaptOk;
}

// A parameter record of the task's own, with the given phone lists or their default.
RecordPtr<AdaptParamsTrig2> adaptParamsOf(const AdaptParamsTrig2& given, const TaskDataInputs& in) {
  RecordPtr<AdaptParamsTrig2> params = cloneRecord(given);
  if (!params) return nullptr;
  setText(params->ignorePhns, params->ignorePhnsLength, in.ignorePhns ? in.ignorePhns : kDefaultIgnorePhns);
  setText(params->phoneList2, params->phoneList2Length, in.phoneList2 ? in.phoneList2 : kDefaultIgnorePhns);
  return params;
}

AdaptRC copyParameters(const TaskDataInputs& in, TaskDataTrig11& r) {
  copyList(r.searchParams, r.searchParamCount, in.searchParams);
  copyList(r.phnRecParams, r.phnRecParamCount, in.phnRecParams);
  copyList(r.enrollParams, r.enrollParamCount, in.enrollParams);
  if (!in.noisySvIndexes.empty() && !in.trainingSvParams) {
    return fail(kAdaptWrongParameterSet, "Error: -noisySVIdxList specified, but -trainingSVParams not.");
  }
  const std::span records = allocateArray(r.trigParams, r.trigParamCount, in.trainingSvParams ? 2 : 1);
  RecordPtr<AdaptParamsTrig2> first = adaptParamsOf(*in.adaptParams, in);
  if (!first) return fail(kAdaptInternal, "Error: can't clone adapt parameters");
  moveRecord(records[0], std::move(first));
  if (in.trainingSvParams) {
    RecordPtr<AdaptParamsTrig2> second = adaptParamsOf(*in.trainingSvParams, in);
    if (!second) return fail(kAdaptInternal, "Error: can't clone training SV parameters");
    if (in.noisySvIndexes.empty()) {
      setArray(second->noiseIndexes, second->noiseIndexCount, std::span(&kNoNoisySvIndex, 1));
    } else {
      setArray(second->noiseIndexes, second->noiseIndexCount, in.noisySvIndexes);
    }
    moveRecord(records[1], std::move(second));
  }
  if (in.nnsvParams) {
    RecordPtr<AdaptParamsNnsv2> nnsv = cloneRecord(*in.nnsvParams);
    if (!nnsv) return fail(kAdaptInternal, "error cloning deep netFC object");
    moveRecord(allocateArray(r.nnsvParams, r.nnsvParamCount, 1)[0], std::move(nnsv));
  }
  return kAdaptOk;
}

AdaptRC copyNets(const TaskDataInputs& in, TaskDataTrig11& r) {
  const std::span holders = allocateArray(r.background, r.backgroundCount, in.background.size());
  for (size_t i = 0; i < holders.size(); ++i) {
    RecordPtr<BackgroundData> copy = in.background[i] ? backgroundDataClone(*in.background[i]) : nullptr;
    if (!copy) {
      printOut("Error cloning background data object, index %zu\n", i);
      return kAdaptInternal;
    }
    moveRecord(allocateArray(holders[i].data, holders[i].count, 1)[0], std::move(copy));
  }
  if (in.discrNet) {
    RecordPtr<DiscrObC> object;
    if (const AdaptRC code = discrObCCreate(nullptr, in.discrNet, object)) return code;
    moveRecord(allocateArray(r.discrObC, r.discrObCCount, 1)[0], std::move(object));
  }
  if (in.enrollCheck) {
    RecordPtr<EnrollCheckObC> check = cloneRecord(*in.enrollCheck);
    if (!check) return Adapt_fail(nullptr, kAdaptInternal, "Error: can't clone enrollment check object");
    moveRecord(allocateArray(r.enrollCheck, r.enrollCheckCount, 1)[0], std::move(check));
  }
  return kAdaptOk;
}

AdaptRC copyChecks(const TaskDataInputs& in, TaskDataTrig11& r) {
  if (in.checkDenominators.size() < in.checkNumerators.size()) {
    return fail(kAdaptMissing, "Error: every enrollment check needs its denominator");
  }
  if (!in.checkNumerators.empty()) {
    setArray(r.checkNumerators, r.checkCount, in.checkNumerators);
    r.checkCount = 0;
    setArray(r.checkDenominators, r.checkCount, in.checkDenominators.first(in.checkNumerators.size()));
  }
  r.phraseQuality = in.phraseQuality;
  const auto phoneClass = [&](int i) { return in.phoneClasses[i] ? in.phoneClasses[i] : kDefaultPhoneClasses[i]; };
  setText(r.vowels, r.vowelsLength, phoneClass(0));
  setText(r.repetitionPhones, r.repetitionPhonesLength, phoneClass(1));
  setText(r.closurePhones, r.closurePhonesLength, phoneClass(2));
  setText(r.fourthClass, r.fourthClassLength, phoneClass(3));
  return kAdaptOk;
}

// Names one after the other, each with its terminator, and the offset of each.
class NameBlock {
 public:
  // The index of an earlier equal name, if there is one.
  std::optional<size_t> find(std::string_view name) const {
    for (size_t i = 0; i < offsets_.size(); ++i) {
      if (std::string_view(text_.data() + offsets_[i]) == name) return i;
    }
    return std::nullopt;
  }
  void add(std::string_view name) {
    offsets_.push_back(static_cast<uint32_t>(text_.size()));
    text_.append(name);
    text_.push_back('\0');
  }
  template <typename Count>
  void store(char*& text, Count& length, uint32_t*& offsets, Count& count) const {
    setArray(text, length, text_);
    setArray(offsets, count, offsets_);
  }

 private:
  String text_;
  Vector<uint32_t> offsets_;
};

AdaptRC addNoiseFeature(const NoiseFeatureInput& input, const FeatureObC5& features, TriggerFeat& feat) {
  FeatureFrames frames;
  if (const AdaptRC code = adaptSpeech_getFeatsC(nullptr, features, input.source.samples, frames)) return code;
  const uint32_t available = frames.frameCount;
  const uint32_t left = input.firstFrame < available ? available - input.firstFrame : 0;
  const uint32_t used = std::min(input.frameCount, left);
  if (used < 1) return fail(kAdaptInternal, "Error: no frames of noise available!");
  feat.frameCount = used;
  feat.dimension = frames.dimension;
  feat.shape[0] = used;
  feat.shape[1] = frames.dimension;
  const std::span values = allocateArray(feat.values, feat.valueCount, size_t{used} * frames.dimension);
  std::copy_n(frames.values.begin() + size_t{input.firstFrame} * frames.dimension, values.size(), values.begin());
  static_cast<void>(allocateArrays(feat));  // The row view, whose shape was just set to fit the values.
  if (uint64_t{input.firstFrame} + input.frameCount >= available) {
    printOut("WARNING: specified number of noise frames is too large\n");
  }
  return kAdaptOk;
}

AdaptRC copyNoiseFeatures(const TaskDataInputs& in, TaskDataTrig11& r) {
  NameBlock names;
  const std::span feats = allocateArray(r.noiseFeats, r.noiseFeatCount, in.noiseFeatures.size());
  for (size_t j = 0; j < feats.size(); ++j) {
    const NoiseFeatureInput& input = in.noiseFeatures[j];
    if (!input.name) return fail(kAdaptMissing, "Error: a noise feature has no name");
    if (names.find(input.name)) return fail(kAdaptExists, "Error: duplicate names in noise feature list");
    names.add(input.name);
    if (const AdaptRC code = addNoiseFeature(input, r.featureOb[0], feats[j])) return code;
  }
  uint32_t count = 0;
  names.store(r.noiseFeatNames, r.noiseFeatNamesLength, r.noiseFeatOffsets, count);
  return kAdaptOk;
}

AdaptRC addNoiseWave(const NoiseWaveInput& input, uint32_t sampleRate, NoiseWave2& wave) {
  const size_t length = input.source.samples.size();
  const int64_t left = input.firstSample < length ? int64_t(length - input.firstSample) : 0;
  const int64_t used = std::min<int64_t>(input.sampleCount, left);
  if (used < 1) return fail(kAdaptInternal, "Error: no samples of noise available!");
  if (used < input.sampleCount) {
    printOut("WARNING: specified number of noise samples is too large: %" PRId64 " < %" PRId32 "\n", used,
             input.sampleCount);
  }
  if (input.reverbs.size() < input.levels.size()) return fail(kAdaptMissing, "Error: a noise level has no reverb spec");
  setArray(wave.levels, wave.levelCount, input.levels);
  setArray(wave.reverbs, wave.reverbCount, input.reverbs.first(input.levels.size()));
  setArray(wave.wave.samples, wave.wave.sampleCount, input.source.samples.subspan(input.firstSample, used));
  const float parameters[] = {static_cast<float>(sampleRate), 0.0f, 1.0f};
  setArray(wave.wave.header, wave.wave.headerCount, parameters);
  return kAdaptOk;
}

AdaptRC copyNoiseWaves(const TaskDataInputs& in, TaskDataTrig11& r) {
  NameBlock names;
  const std::span waves = allocateArray(r.noiseWaves, r.noiseWaveCount, in.noiseWaves.size());
  for (size_t i = 0; i < waves.size(); ++i) {
    const NoiseWaveInput& input = in.noiseWaves[i];
    if (!input.name) return fail(kAdaptMissing, "Error: a noise wave has no name");
    if (const std::optional<size_t> earlier = names.find(input.name)) {
      printOut("Error: duplicate names in noise wave list\n       %s\n       at index %zu and %zu\n", input.name,
               *earlier, i);
      return kAdaptExists;
    }
    names.add(input.name);
    if (const AdaptRC code = addNoiseWave(input, r.featureOb[0].sampleRate, waves[i])) return code;
  }
  uint32_t count = 0;
  names.store(r.noiseWaveNames, r.noiseWaveNamesLength, r.noiseWaveOffsets, count);
  return kAdaptOk;
}

AdaptRC copyRest(const TaskDataInputs& in, TaskDataTrig11& r) {
  if (in.phoneRules && (in.pronun || in.g2pronun) && in.textNormRules) {
    RecordPtr<TxtToPhnC> bundle;
    const TextToPhoneParts parts{in.phoneRules, in.pronun, in.g2pronun, in.textNormRules, in.ruleGroup};
    if (const AdaptRC code = txtToPhnCCreate(nullptr, parts, bundle)) return code;
    moveRecord(allocateArray(r.txtToPhnC, r.txtToPhnCCount, 1)[0], std::move(bundle));
  }
  if (!in.operatingPoints.empty()) {
    const Vector<OperatingPoint> points = operatingPointListClone(in.operatingPoints);
    const std::span list = allocateArray(r.operatingPoints, r.operatingPointCount, points.size());
    std::ranges::copy(points, list.begin());  // The labels change owner.
  }
  return kAdaptOk;
}

}  // namespace

AdaptRC taskDataCreateTrig(const TaskDataInputs& in, RecordPtr<TaskDataTrig11>& out) {
  out.reset();
  if (const AdaptRC code = checkRequired(in)) return code;
  RecordPtr<TaskDataTrig11> record = newRecord<TaskDataTrig11>();
  TaskDataTrig11& r = *record;
  for (const auto step : {copyHead, copyModel, copyNames, copySearches}) {
    if (const AdaptRC code = step(in, r)) return code;
  }
  moveRecord(allocateArray(r.featureOb, r.featureObCount, 1)[0], createFeatureObC(nullptr, in.features));
  for (const auto step : {copyParameters, copyNets, copyChecks, copyNoiseFeatures, copyNoiseWaves, copyRest}) {
    if (const AdaptRC code = step(in, r)) return code;
  }
  out = std::move(record);
  return kAdaptOk;
}

}  // namespace vrn
