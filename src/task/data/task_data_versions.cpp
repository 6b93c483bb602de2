// The steps between neighbouring layouts of trigger task data.
//
// A step takes over its source record: the fields that both layouts share move by name (field_moves.h), the step
// converts what changed, and the source is freed with whatever was dropped. The public converters copy their input
// once and hand the copy to a step.
#include <algorithm>

#include "core/base/console.h"
#include "task/data/feature_object.h"
#include "task/data/field_moves.h"
#include "task/data/record_copies.h"
#include "task/data/search_versions.h"
#include "task/data/task_data.h"

namespace vrn {
namespace {

constexpr uint32_t kApproxZeroDefault = UINT32_MAX;  // -1.
// Layouts 2 to 8 add five entries to those of layout 1, the first of them at this position.
constexpr uint16_t kAddedEnrollParamsAt = kEnrollContextPostprocess;
constexpr uint16_t kAddedEnrollParams = 5;
constexpr uint16_t kLayout8EnrollParams = 20;

// The steps up to layout 7 and down to layout 6 print their messages themselves when there is no adapt object.
void reportEarly(adaptObject* adapt, const char* message) {
  if (adapt) {
    Adapt_errorSet(adapt, message);
  } else {
    printOut("%s\n", message);
  }
}

template <typename Record>
std::span<uint32_t> enrollParams(Record& record) {
  return {record.enrollParams, arrayOf(record.enrollParams, record.enrollParamCount).size()};
}

uint32_t entryOr(std::span<const uint32_t> list, size_t position, uint32_t missing) {
  return position < list.size() ? list[position] : missing;
}

// To layout 2: the five entries that follow the first fourteen, in their defaults, behind the entries there are.
template <typename Record>
bool widenEnrollParams(adaptObject* adapt, Record& record) {
  const size_t count = enrollParams(record).size();
  if (count >= kEnrollParamCount || count < kAddedEnrollParamsAt) {
    consoleWrite(Console::Out, "Error: internal error converting enrollment parameters: ");
    if (count >= kEnrollParamCount) {
      printOut("have %zu parameters, expected %u\n", count + kAddedEnrollParams, kEnrollParamCount);
    } else {
      printOut("have %zu parameters, expected at least %u\n", count, kAddedEnrollParamsAt);
    }
    if (adapt) Adapt_errorSet(adapt, "Error: internal error converting enrollment parameters");
    return false;
  }
  const std::span<uint32_t> list =
      resizeArray(record.enrollParams, record.enrollParamCount, count + kAddedEnrollParams);
  const uint32_t defaults[kAddedEnrollParams] = {0, kDefaultEnrollmentCount, 0, 0, 0};
  std::ranges::copy(defaults, list.begin() + kAddedEnrollParamsAt);
  return true;
}

template <typename Record>
bool narrowEnrollParams(adaptObject* adapt, Record& record) {
  const std::span<const uint32_t> list = enrollParams(record);
  if (list.size() < kAddedEnrollParams) {
    reportEarly(adapt, "Error: internal error downgrading enrollment parameters");
    return false;
  }
  if (list.back() == 1) {
    reportEarly(adapt, "Error: can't downgrade v2 to v1: USE_SIDE_STATES is 1");
    return false;
  }
  resizeArray(record.enrollParams, record.enrollParamCount, list.size() - kAddedEnrollParams);
  return true;
}

template <typename Record>
void completeEnrollParams(Record& record) {
  const std::span<uint32_t> list = resizeArray(record.enrollParams, record.enrollParamCount, kEnrollParamCount);
  list[kEnrollMinDb] = 0;
  list[kEnrollMaxDb] = 0;
  list[kEnrollApproxZero] = kApproxZeroDefault;
}

template <typename Record>
bool shortenEnrollParams(adaptObject* adapt, Record& record) {
  const std::span<const uint32_t> list = enrollParams(record);
  if (entryOr(list, kEnrollMinDb, 0) != 0 || entryOr(list, kEnrollMaxDb, 0) != 0 ||
      entryOr(list, kEnrollApproxZero, kApproxZeroDefault) != kApproxZeroDefault) {
    consoleWrite(Console::Out,
                 "Error: internal error downgrading enrollment parameters: "
                 "       MIN_DB, MAX_DB, or APPROX_ZERO are not compatible with\n"
                 "       previous task data versions.\n");
    if (adapt) Adapt_errorSet(adapt, "Error: internal error downgrading enrollment parameters");
    return false;
  }
  resizeArray(record.enrollParams, record.enrollParamCount, kLayout8EnrollParams);
  return true;
}

// Converts every element of a nested array that changed its layout. The source array stays in the source record,
// emptied, and is freed with it.
template <typename To, typename From, typename Count, typename Convert>
bool convertEach(From* from, Count count, To*& to, Count& toCount, Convert convert) {
  const std::span<To> converted = allocateArray(to, toCount, arrayOf(from, count).size());
  for (size_t i = 0; i < converted.size(); ++i) {
    if (!convert(from[i], converted[i])) return false;
  }
  return true;
}

template <typename To, typename From, typename Count>
void upgradeFeatureObs(From* from, Count count, To*& to, Count& toCount) {
  convertEach(from, count, to, toCount, [](From& object, To& converted) {
    featureObUpgrade(object, converted);
    return true;
  });
}

template <typename To, typename From, typename Count>
void downgradeFeatureObs(From* from, Count count, To*& to, Count& toCount) {
  convertEach(from, count, to, toCount, [](From& object, To& converted) {
    featureObDowngrade(object, converted);
    return true;
  });
}

template <typename Record>
bool featureObsDowngradable(const Record& record) {
  return std::ranges::all_of(arrayOf(record.featureOb, record.featureObCount),
                             [](const auto& object) { return featureObDowngradable(object); });
}

// Layout 11 names newer PCA and continuous-adaptation objects than layout 10, and neither can be converted.
template <typename Record>
bool refusesPca(adaptObject* adapt, const Record& record, int layout) {
  char message[GS_SPFL];
  if (record.pcaCount != 0 || record.pca) {
    Adapt_errorSet(adapt, GS_Spf(message, "Error: can't convert task data %d object for PCA", layout));
    return true;
  }
  if (record.contAdaptCount != 0) {
    Adapt_errorSet(adapt, GS_Spf(message, "Error: can't convert task data %d object for contAdapt", layout));
    return true;
  }
  return false;
}

bool refusesPca(adaptObject* adapt, const TaskDataTrig8& record) {
  if (record.pcaCount == 0 && record.contAdaptCount == 0) return false;
  Adapt_errorSet(adapt, "Error: can't downgrade taskdata v8 due to PCA/CA");
  return true;
}

// Steps 3 to 2, 4 to 3 and 5 to 4 refuse a feature object that holds the part which the older layout lacks.
template <int N, typename Record>
bool refusesFeatures(adaptObject* adapt, const Record& record) {
  if (featureObsDowngradable(record)) return false;
  char message[GS_SPFL];
  reportEarly(adapt, GS_Spf(message, "Error: can't convert task data v%d to v%d due to feature mismatch", N, N - 1));
  return true;
}

template <typename Target, typename Source>
RecordPtr<Target> moved(Source& source) {
  RecordPtr<Target> target = newRecord<Target>();
  moveTaskDataFields(source, *target);
  return target;
}

}  // namespace

// ---- Up.

template <>
RecordPtr<TaskDataTrig2> taskDataStepUp<1>(adaptObject* adapt, RecordPtr<TaskDataTrig1> source) {
  RecordPtr<TaskDataTrig2> target = moved<TaskDataTrig2>(*source);
  if (!widenEnrollParams(adapt, *target)) return nullptr;
  const std::span nnsv = arrayOf(target->nnsvParams, target->nnsvParamCount);
  target->svMethod = !nnsv.empty() && nnsv[0].baseModelCount != 0 && nnsv[0].baseModels ? 1 : 0;
  return target;
}

template <>
RecordPtr<TaskDataTrig3> taskDataStepUp<2>(adaptObject*, RecordPtr<TaskDataTrig2> source) {
  RecordPtr<TaskDataTrig3> target = moved<TaskDataTrig3>(*source);
  upgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig4> taskDataStepUp<3>(adaptObject*, RecordPtr<TaskDataTrig3> source) {
  RecordPtr<TaskDataTrig4> target = moved<TaskDataTrig4>(*source);
  upgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig5> taskDataStepUp<4>(adaptObject*, RecordPtr<TaskDataTrig4> source) {
  RecordPtr<TaskDataTrig5> target = moved<TaskDataTrig5>(*source);
  upgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig6> taskDataStepUp<5>(adaptObject*, RecordPtr<TaskDataTrig5> source) {
  RecordPtr<TaskDataTrig6> target = moved<TaskDataTrig6>(*source);
  convertEach(source->searches, source->searchCount, target->searches, target->searchCount,
              [](searchfC15& search, searchfC& converted) {
                moveSearchFields(search, converted);
                return true;
              });
  return target;
}

template <>
RecordPtr<TaskDataTrig7> taskDataStepUp<6>(adaptObject*, RecordPtr<TaskDataTrig6> source) {
  RecordPtr<TaskDataTrig7> target = moved<TaskDataTrig7>(*source);
  upgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig8> taskDataStepUp<7>(adaptObject* adapt, RecordPtr<TaskDataTrig7> source) {
  RecordPtr<TaskDataTrig8> target = moved<TaskDataTrig8>(*source);
  TaskDataTrig7& from = *source;
  convertEach(from.trigParams, from.trigParamCount, target->trigParams, target->trigParamCount,
              [&](AdaptParamsTrig1& params, AdaptParamsTrig2& converted) {
                return paramsTrigUpgrade(adapt, params, converted);
              });
  if (!convertEach(from.nnsvParams, from.nnsvParamCount, target->nnsvParams, target->nnsvParamCount,
                   [&](AdaptParamsNnsv1& params, AdaptParamsNnsv2& converted) {
                     return paramsNnsvUpgrade(adapt, params, converted);
                   })) {
    return nullptr;
  }
  convertEach(from.noiseWaves, from.noiseWaveCount, target->noiseWaves, target->noiseWaveCount, noiseWaveUpgrade);
  return target;
}

template <>
RecordPtr<TaskDataTrig9> taskDataStepUp<8>(adaptObject*, RecordPtr<TaskDataTrig8> source) {
  RecordPtr<TaskDataTrig9> target = moved<TaskDataTrig9>(*source);
  completeEnrollParams(*target);
  return target;
}

template <>
RecordPtr<TaskDataTrig10> taskDataStepUp<9>(adaptObject*, RecordPtr<TaskDataTrig9> source) {
  return moved<TaskDataTrig10>(*source);
}

template <>
RecordPtr<TaskDataTrig11> taskDataStepUp<10>(adaptObject* adapt, RecordPtr<TaskDataTrig10> source) {
  if (refusesPca(adapt, *source, 10)) return nullptr;
  RecordPtr<TaskDataTrig11> target = moved<TaskDataTrig11>(*source);
  target->pcaCount = 0;
  target->contAdaptCount = 0;
  return target;
}

// ---- Down.

template <>
RecordPtr<TaskDataTrig1> taskDataStepDown<2>(adaptObject* adapt, RecordPtr<TaskDataTrig2> source) {
  RecordPtr<TaskDataTrig1> target = moved<TaskDataTrig1>(*source);
  if (!narrowEnrollParams(adapt, *target)) return nullptr;
  return target;
}

template <>
RecordPtr<TaskDataTrig2> taskDataStepDown<3>(adaptObject* adapt, RecordPtr<TaskDataTrig3> source) {
  if (refusesFeatures<3>(adapt, *source)) return nullptr;
  RecordPtr<TaskDataTrig2> target = moved<TaskDataTrig2>(*source);
  downgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig3> taskDataStepDown<4>(adaptObject* adapt, RecordPtr<TaskDataTrig4> source) {
  if (refusesFeatures<4>(adapt, *source)) return nullptr;
  RecordPtr<TaskDataTrig3> target = moved<TaskDataTrig3>(*source);
  downgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig4> taskDataStepDown<5>(adaptObject* adapt, RecordPtr<TaskDataTrig5> source) {
  if (refusesFeatures<5>(adapt, *source)) return nullptr;
  RecordPtr<TaskDataTrig4> target = moved<TaskDataTrig4>(*source);
  downgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig5> taskDataStepDown<6>(adaptObject*, RecordPtr<TaskDataTrig6> source) {
  RecordPtr<TaskDataTrig5> target = moved<TaskDataTrig5>(*source);
  convertEach(source->searches, source->searchCount, target->searches, target->searchCount,
              [](searchfC& search, searchfC15& converted) {
                revertSearchInPlace(search, converted);
                return true;
              });
  return target;
}

template <>
RecordPtr<TaskDataTrig6> taskDataStepDown<7>(adaptObject* adapt, RecordPtr<TaskDataTrig7> source) {
  if (!featureObsDowngradable(*source)) {
    Adapt_errorSet(adapt, "Error: can't downgrade taskdata v7 due to modfeature");
    return nullptr;
  }
  RecordPtr<TaskDataTrig6> target = moved<TaskDataTrig6>(*source);
  downgradeFeatureObs(source->featureOb, source->featureObCount, target->featureOb, target->featureObCount);
  return target;
}

template <>
RecordPtr<TaskDataTrig7> taskDataStepDown<8>(adaptObject* adapt, RecordPtr<TaskDataTrig8> source) {
  TaskDataTrig8& from = *source;
  if (refusesPca(adapt, from)) return nullptr;
  RecordPtr<TaskDataTrig7> target = moved<TaskDataTrig7>(from);
  const bool converted =
      convertEach(
          from.trigParams, from.trigParamCount, target->trigParams, target->trigParamCount,
          [&](AdaptParamsTrig2& params, AdaptParamsTrig1& to) { return paramsTrigDowngrade(adapt, params, to); }) &&
      convertEach(
          from.nnsvParams, from.nnsvParamCount, target->nnsvParams, target->nnsvParamCount,
          [&](AdaptParamsNnsv2& params, AdaptParamsNnsv1& to) { return paramsNnsvDowngrade(adapt, params, to); }) &&
      convertEach(from.noiseWaves, from.noiseWaveCount, target->noiseWaves, target->noiseWaveCount,
                  [&](NoiseWave2& wave, NoiseWave1& to) { return noiseWaveDowngrade(adapt, wave, to); });
  return converted ? std::move(target) : nullptr;
}

template <>
RecordPtr<TaskDataTrig8> taskDataStepDown<9>(adaptObject* adapt, RecordPtr<TaskDataTrig9> source) {
  RecordPtr<TaskDataTrig8> target = moved<TaskDataTrig8>(*source);
  if (!shortenEnrollParams(adapt, *target)) return nullptr;
  if (source->operatingPointCount != 0) {
    consoleWrite(Console::Out, "\n\n*** WARNING : discarding list of operating points!!\n\n");
  }
  return target;
}

template <>
RecordPtr<TaskDataTrig9> taskDataStepDown<10>(adaptObject*, RecordPtr<TaskDataTrig10> source) {
  if (source->enrollCheckCount != 0 || source->enrollCheck) {
    consoleWrite(Console::Out, "\n\n*** WARNING : discarding new enrollment checks!!\n\n");
  }
  return moved<TaskDataTrig9>(*source);
}

template <>
RecordPtr<TaskDataTrig10> taskDataStepDown<11>(adaptObject* adapt, RecordPtr<TaskDataTrig11> source) {
  if (refusesPca(adapt, *source, 11)) return nullptr;
  RecordPtr<TaskDataTrig10> target = moved<TaskDataTrig10>(*source);
  target->pcaCount = 0;
  target->contAdaptCount = 0;
  return target;
}

// ---- The public converters: checks that come before the copy, the copy, the step.

namespace {

template <int N>
RecordPtr<TaskDataRecord<N>> copyTaskData(adaptObject* adapt, const TaskDataRecord<N>& record) {
  RecordPtr<TaskDataRecord<N>> copy = cloneRecord(record);
  if (copy) return copy;
  char message[GS_SPFL];
  GS_Spf(message, "Error: can't clone task data %d object", N);
  if (N <= 7) {
    reportEarly(adapt, message);
  } else {
    Adapt_errorSet(adapt, message);
  }
  return nullptr;
}

template <int N>
RecordPtr<TaskDataRecord<N + 1>> convertUp(adaptObject* adapt, const TaskDataRecord<N>* record) {
  if (!record) return nullptr;
  // Objects that no file describes cannot be copied: refuse them first, for the reason.
  if constexpr (N == 10) {
    if (refusesPca(adapt, *record, N)) return nullptr;
  }
  RecordPtr<TaskDataRecord<N>> copy = copyTaskData<N>(adapt, *record);
  return copy ? taskDataStepUp<N>(adapt, std::move(copy)) : nullptr;
}

template <int N>
RecordPtr<TaskDataRecord<N - 1>> convertDown(adaptObject* adapt, const TaskDataRecord<N>* record) {
  if (!record) return nullptr;
  if constexpr (N == 11) {
    if (refusesPca(adapt, *record, N)) return nullptr;
  } else if constexpr (N == 8) {
    if (refusesPca(adapt, *record)) return nullptr;
  } else if constexpr (N >= 3 && N <= 5) {
    if (refusesFeatures<N>(adapt, *record)) return nullptr;
  }
  RecordPtr<TaskDataRecord<N>> copy = copyTaskData<N>(adapt, *record);
  return copy ? taskDataStepDown<N>(adapt, std::move(copy)) : nullptr;
}

}  // namespace

// clang-format off
#define VRN_CONVERT_UP(N, M)                                                                           \
  RecordPtr<TaskDataTrig##M> Adapt_taskDataConvert##N##to##M(adaptObject* adapt, const TaskDataTrig##N* record) { \
    return convertUp<N>(adapt, record);                                                                \
  }
#define VRN_CONVERT_DOWN(N, M)                                                                         \
  RecordPtr<TaskDataTrig##M> Adapt_taskDataConvert##N##to##M(adaptObject* adapt, const TaskDataTrig##N* record) { \
    return convertDown<N>(adapt, record);                                                              \
  }
// clang-format on

VRN_CONVERT_UP(1, 2)
VRN_CONVERT_UP(2, 3)
VRN_CONVERT_UP(3, 4)
VRN_CONVERT_UP(4, 5)
VRN_CONVERT_UP(5, 6)
VRN_CONVERT_UP(6, 7)
VRN_CONVERT_UP(7, 8)
VRN_CONVERT_UP(8, 9)
VRN_CONVERT_UP(9, 10)
VRN_CONVERT_UP(10, 11)
VRN_CONVERT_DOWN(2, 1)
VRN_CONVERT_DOWN(3, 2)
VRN_CONVERT_DOWN(4, 3)
VRN_CONVERT_DOWN(5, 4)
VRN_CONVERT_DOWN(6, 5)
VRN_CONVERT_DOWN(7, 6)
VRN_CONVERT_DOWN(8, 7)
VRN_CONVERT_DOWN(9, 8)
VRN_CONVERT_DOWN(10, 9)
VRN_CONVERT_DOWN(11, 10)

namespace {

template <int N>
RecordPtr<TaskDataTrig11> upgradeOwned(adaptObject* adapt, RecordPtr<TaskDataRecord<N>> record) {
  if constexpr (N == kTaskDataCurrentLayout) {
    return record;
  } else {
    RecordPtr<TaskDataRecord<N + 1>> next = taskDataStepUp<N>(adapt, std::move(record));
    return next ? upgradeOwned<N + 1>(adapt, std::move(next)) : nullptr;
  }
}

}  // namespace

template <int N>
RecordPtr<TaskDataTrig11> taskDataUpgrade(adaptObject* adapt, const TaskDataRecord<N>& record) {
  if constexpr (N == 10) {
    if (refusesPca(adapt, record, N)) return nullptr;
  }
  RecordPtr<TaskDataRecord<N>> copy = copyTaskData<N>(adapt, record);
  return copy ? upgradeOwned<N>(adapt, std::move(copy)) : nullptr;
}

template RecordPtr<TaskDataTrig11> taskDataUpgrade<1>(adaptObject*, const TaskDataTrig1&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<2>(adaptObject*, const TaskDataTrig2&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<3>(adaptObject*, const TaskDataTrig3&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<4>(adaptObject*, const TaskDataTrig4&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<5>(adaptObject*, const TaskDataTrig5&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<6>(adaptObject*, const TaskDataTrig6&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<7>(adaptObject*, const TaskDataTrig7&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<8>(adaptObject*, const TaskDataTrig8&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<9>(adaptObject*, const TaskDataTrig9&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<10>(adaptObject*, const TaskDataTrig10&);
template RecordPtr<TaskDataTrig11> taskDataUpgrade<11>(adaptObject*, const TaskDataTrig11&);

}  // namespace vrn
