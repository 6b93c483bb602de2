#include <gtest/gtest.h>

#include <random>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/search_versions.h"
#include "task/data/task_data.h"

namespace vrn::test {
namespace {

struct AdaptDeleter {
  void operator()(adaptObject* adapt) const { Adapt_destroy(adapt); }
};

std::unique_ptr<adaptObject, AdaptDeleter> quietAdapt() {
  adaptObject* adapt = nullptr;
  Adapt_create(&adapt);
  adapt->verbosity = 0;
  return std::unique_ptr<adaptObject, AdaptDeleter>(adapt);
}

template <typename Record>
RecordPtr<Record> randomOf(uint32_t seed) {
  std::mt19937 random(seed);
  return RecordPtr<Record>(static_cast<Record*>(randomRecord(containerType<Record>(), random).release()));
}

// Layout-1 task data whose fields all hold values of their own, in the shapes that convert: one MFCC front end, 14
// enrollment parameters, at most one NNSV base net, searches without the confidence flag.
RecordPtr<TaskDataTrig1> layout1(uint32_t seed) {
  RecordPtr<TaskDataTrig1> record = randomOf<TaskDataTrig1>(seed);
  std::vector<uint32_t> params(14);
  for (size_t i = 0; i < params.size(); ++i) params[i] = 1000 + i;
  setArray(record->enrollParams, record->enrollParamCount, params);
  allocateArray(record->featureOb, record->featureObCount, 1);
  const RecordPtr<MfccConstants> mfcc = randomOf<MfccConstants>(seed + 1);
  mfcc->shiftMs = 15.9f;
  mfcc->sampleRate = 16000;
  setArray(record->featureOb[0].mfcc, record->featureOb[0].mfccCount, std::span(mfcc.get(), 1));
  for (AdaptParamsNnsv1& nnsv : std::span(record->nnsvParams, record->nnsvParamCount)) {
    resizeArray(nnsv.baseModels, nnsv.baseModelCount, 1);
  }
  for (searchfC15& search : std::span(record->searches, record->searchCount)) search.flags &= ~kSearchHasConfidence;
  return record;
}

// Inserts `zeros` zero bytes at `at`.
std::string inserted(std::string bytes, size_t at, size_t zeros) { return bytes.insert(at, zeros, '\0'); }

template <int N>
RecordPtr<TaskDataTrig11> upStepByStep(adaptObject* adapt, RecordPtr<TaskDataRecord<N>> record) {
  if constexpr (N == 11) {
    return record;
  } else {
    RecordPtr<TaskDataRecord<N + 1>> next;
    if constexpr (N == 1) next = Adapt_taskDataConvert1to2(adapt, record.get());
    if constexpr (N == 2) next = Adapt_taskDataConvert2to3(adapt, record.get());
    if constexpr (N == 3) next = Adapt_taskDataConvert3to4(adapt, record.get());
    if constexpr (N == 4) next = Adapt_taskDataConvert4to5(adapt, record.get());
    if constexpr (N == 5) next = Adapt_taskDataConvert5to6(adapt, record.get());
    if constexpr (N == 6) next = Adapt_taskDataConvert6to7(adapt, record.get());
    if constexpr (N == 7) next = Adapt_taskDataConvert7to8(adapt, record.get());
    if constexpr (N == 8) next = Adapt_taskDataConvert8to9(adapt, record.get());
    if constexpr (N == 9) next = Adapt_taskDataConvert9to10(adapt, record.get());
    if constexpr (N == 10) next = Adapt_taskDataConvert10to11(adapt, record.get());
    EXPECT_TRUE(next) << N;
    return next ? upStepByStep<N + 1>(adapt, std::move(next)) : nullptr;
  }
}

template <int N>
RecordPtr<TaskDataRecord<N - 1>> down(adaptObject* adapt, const TaskDataRecord<N>& record) {
  if constexpr (N == 2) return Adapt_taskDataConvert2to1(adapt, &record);
  if constexpr (N == 3) return Adapt_taskDataConvert3to2(adapt, &record);
  if constexpr (N == 4) return Adapt_taskDataConvert4to3(adapt, &record);
  if constexpr (N == 5) return Adapt_taskDataConvert5to4(adapt, &record);
  if constexpr (N == 6) return Adapt_taskDataConvert6to5(adapt, &record);
  if constexpr (N == 7) return Adapt_taskDataConvert7to6(adapt, &record);
  if constexpr (N == 8) return Adapt_taskDataConvert8to7(adapt, &record);
  if constexpr (N == 9) return Adapt_taskDataConvert9to8(adapt, &record);
  if constexpr (N == 10) return Adapt_taskDataConvert10to9(adapt, &record);
  if constexpr (N == 11) return Adapt_taskDataConvert11to10(adapt, &record);
}

TEST(TaskDataVersions, OneStepAtATimeFromLayoutOneKeepsEveryValueAndAppliesEachRule) {
  CountingHeap heap;
  const auto adapt = quietAdapt();
  const RecordPtr<TaskDataTrig1> source = layout1(7);
  ASSERT_GT(source->nnsvParamCount + source->searchCount + source->trigParamCount + source->noiseWaveCount, 0);
  const std::string before = packed(*source);

  const RecordPtr<TaskDataTrig11> upgraded = upStepByStep<1>(adapt.get(), cloneRecord(*source));
  ASSERT_TRUE(upgraded);
  EXPECT_EQ(packed(*source), before);
  EXPECT_EQ(packed(*taskDataUpgrade<1>(adapt.get(), *source)), packed(*upgraded));

  const TaskDataTrig11& r = *upgraded;
  EXPECT_EQ(textOf(r.taskId, r.taskIdLength), textOf(source->taskId, source->taskIdLength));
  EXPECT_EQ(textOf(r.vowels, r.vowelsLength), textOf(source->vowels, source->vowelsLength));
  EXPECT_EQ(r.namesCrc, source->namesCrc);
  EXPECT_EQ(r.phraseQuality, source->phraseQuality);
  EXPECT_EQ(r.taskLevel, 0);
  EXPECT_EQ(r.svMethod, source->nnsvParamCount != 0 ? 1 : 0);
  std::vector<uint32_t> params(23);
  for (size_t i = 0; i < 14; ++i) params[i] = 1000 + i;
  params[15] = 3;
  params[22] = UINT32_MAX;
  EXPECT_EQ(std::vector<uint32_t>(r.enrollParams, r.enrollParams + r.enrollParamCount), params);

  ASSERT_EQ(r.featureObCount, 1);
  const FeatureObC5& features = r.featureOb[0];
  EXPECT_EQ(features.frameShiftMs, 15);
  EXPECT_EQ(features.sampleRate, 16000u);
  EXPECT_EQ(packed(features.mfcc[0]), packed(source->featureOb[0].mfcc[0]));
  EXPECT_EQ(features.contextCount + features.pmvdrFloatCount + features.pmvdrCount + features.fbankCount +
                features.modfeatureCount,
            0);

  // Newer nested layouts add fields whose packed forms are zeros at known places.
  ASSERT_EQ(r.searchCount, source->searchCount);
  for (size_t i = 0; i < r.searchCount; ++i) {
    const std::string old = packed(source->searches[i]);
    EXPECT_EQ(packed(r.searches[i]), old + std::string(14, '\0'));
  }
  ASSERT_EQ(r.trigParamCount, source->trigParamCount);
  for (size_t i = 0; i < r.trigParamCount; ++i) {
    const AdaptParamsTrig1& old = source->trigParams[i];
    const size_t headEnd = 4 + 4 + old.ignorePhnsLength + 4 + old.phoneList2Length + 4 + 4 * old.noiseIndexCount;
    EXPECT_EQ(packed(r.trigParams[i]), inserted(packed(old), headEnd, 4));
  }
  ASSERT_EQ(r.noiseWaveCount, source->noiseWaveCount);
  for (size_t i = 0; i < r.noiseWaveCount; ++i) {
    EXPECT_EQ(packed(r.noiseWaves[i]),
              inserted(packed(source->noiseWaves[i]), 4 + 4 * source->noiseWaves[i].levelCount, 4));
  }
}

template <int N>
void downAndBack(adaptObject* adapt, const TaskDataTrig11& current, const std::string& expected) {
  SCOPED_TRACE(N);
  if constexpr (N < 11) {
    // Down from the current layout to N.
    auto step = [&]<int M>(auto& self, const TaskDataRecord<M>& record) -> RecordPtr<TaskDataRecord<N>> {
      RecordPtr<TaskDataRecord<M - 1>> lower = down<M>(adapt, record);
      if (!lower) return nullptr;
      if constexpr (M - 1 == N) {
        return lower;
      } else {
        return self.template operator()<M - 1>(self, *lower);
      }
    };
    const RecordPtr<TaskDataRecord<N>> lowered = step.template operator()<11>(step, current);
    ASSERT_TRUE(lowered) << adapt->errorText();
    const RecordPtr<TaskDataTrig11> back = taskDataUpgrade<N>(adapt, *lowered);
    ASSERT_TRUE(back) << adapt->errorText();
    EXPECT_EQ(packed(*back), expected);
  }
}

TEST(TaskDataVersions, DownToAnyLayoutAndBackGivesTheSameBytes) {
  CountingHeap heap;
  const auto adapt = quietAdapt();
  const RecordPtr<TaskDataTrig11> current = taskDataUpgrade<1>(adapt.get(), *layout1(11));
  ASSERT_TRUE(current);
  const std::string expected = packed(*current);
  [&]<int... N>(std::integer_sequence<int, N...>) { (downAndBack<N + 1>(adapt.get(), *current, expected), ...); }
  (std::make_integer_sequence<int, 10>());
  EXPECT_EQ(packed(*current), expected);
}

// Each refusal, with the text that it leaves in the adapt object.
TEST(TaskDataVersions, RefusalsSayWhy) {
  CountingHeap heap;
  const auto adapt = quietAdapt();
  ConsoleCapture console;
  const auto expectRefused = [&](bool refused, const char* text) {
    EXPECT_TRUE(refused) << text;
    EXPECT_EQ(adapt->errorText(), text);
    Adapt_errorSet(adapt.get(), "");
  };

  RecordPtr<TaskDataTrig1> one = layout1(3);
  resizeArray(one->enrollParams, one->enrollParamCount, 23);
  expectRefused(!Adapt_taskDataConvert1to2(adapt.get(), one.get()),
                "Error: internal error converting enrollment parameters");
  EXPECT_NE(console.out.find("have 28 parameters, expected 23\n"), std::string::npos);
  resizeArray(one->enrollParams, one->enrollParamCount, 13);
  expectRefused(!Adapt_taskDataConvert1to2(adapt.get(), one.get()),
                "Error: internal error converting enrollment parameters");

  const RecordPtr<TaskDataTrig11> current = taskDataUpgrade<1>(adapt.get(), *layout1(5));
  ASSERT_TRUE(current);
  RecordPtr<TaskDataTrig10> ten = Adapt_taskDataConvert11to10(adapt.get(), current.get());
  RecordPtr<TaskDataTrig9> nine = Adapt_taskDataConvert10to9(adapt.get(), ten.get());
  RecordPtr<TaskDataTrig8> eight = Adapt_taskDataConvert9to8(adapt.get(), nine.get());
  RecordPtr<TaskDataTrig7> seven = Adapt_taskDataConvert8to7(adapt.get(), eight.get());
  const RecordPtr<TaskDataTrig6> six = Adapt_taskDataConvert7to6(adapt.get(), seven.get());
  const RecordPtr<TaskDataTrig5> five = Adapt_taskDataConvert6to5(adapt.get(), six.get());
  const RecordPtr<TaskDataTrig4> four = Adapt_taskDataConvert5to4(adapt.get(), five.get());
  const RecordPtr<TaskDataTrig3> lower = Adapt_taskDataConvert4to3(adapt.get(), four.get());
  RecordPtr<TaskDataTrig2> two = Adapt_taskDataConvert3to2(adapt.get(), lower.get());
  ASSERT_TRUE(two);
  ASSERT_EQ(two->enrollParamCount, 20);

  two->enrollParams[19] = 1;
  expectRefused(!Adapt_taskDataConvert2to1(adapt.get(), two.get()),
                "Error: can't downgrade v2 to v1: USE_SIDE_STATES is 1");
  resizeArray(two->enrollParams, two->enrollParamCount, 4);
  expectRefused(!Adapt_taskDataConvert2to1(adapt.get(), two.get()),
                "Error: internal error downgrading enrollment parameters");

  RecordPtr<TaskDataTrig3> three = cloneRecord(*lower);
  three->featureOb[0].contextCount = 1;
  expectRefused(!Adapt_taskDataConvert3to2(adapt.get(), three.get()),
                "Error: can't convert task data v3 to v2 due to feature mismatch");
  three->featureOb[0].contextCount = 0;

  RecordPtr<TaskDataTrig7> modfeature = cloneRecord(*seven);
  resizeArray(modfeature->featureOb[0].modfeature, modfeature->featureOb[0].modfeatureCount, 1);
  expectRefused(!Adapt_taskDataConvert7to6(adapt.get(), modfeature.get()),
                "Error: can't downgrade taskdata v7 due to modfeature");

  RecordPtr<TaskDataTrig9> limits = cloneRecord(*nine);
  limits->enrollParams[22] = 0;
  console.clear();
  expectRefused(!Adapt_taskDataConvert9to8(adapt.get(), limits.get()),
                "Error: internal error downgrading enrollment parameters");
  EXPECT_NE(console.out.find("MIN_DB, MAX_DB, or APPROX_ZERO are not compatible"), std::string::npos);

  RecordPtr<TaskDataTrig8> reverbs = cloneRecord(*eight);
  ASSERT_GT(reverbs->trigParamCount, 0);
  resizeArray(reverbs->trigParams[0].reverbs, reverbs->trigParams[0].reverbCount, 1);
  expectRefused(!Adapt_taskDataConvert8to7(adapt.get(), reverbs.get()), "can't downgrade adapt parameters");

  RecordPtr<TaskDataTrig10> pca = cloneRecord(*ten);
  pca->pcaCount = 1;
  expectRefused(!Adapt_taskDataConvert10to11(adapt.get(), pca.get()),
                "Error: can't convert task data 10 object for PCA");
  pca->pcaCount = 0;
  pca->contAdaptCount = 1;
  expectRefused(!Adapt_taskDataConvert10to11(adapt.get(), pca.get()),
                "Error: can't convert task data 10 object for contAdapt");
  pca->contAdaptCount = 0;

  RecordPtr<TaskDataTrig8> ca = cloneRecord(*eight);
  ca->contAdaptCount = 1;
  expectRefused(!Adapt_taskDataConvert8to7(adapt.get(), ca.get()), "Error: can't downgrade taskdata v8 due to PCA/CA");
  ca->contAdaptCount = 0;

  RecordPtr<TaskDataTrig7> base = cloneRecord(*seven);
  ASSERT_GT(base->nnsvParamCount, 0);
  resizeArray(base->nnsvParams[0].baseModels, base->nnsvParams[0].baseModelCount, 2);
  expectRefused(!Adapt_taskDataConvert7to8(adapt.get(), base.get()),
                "the code currently supports only 1 NNSV base model");

  EXPECT_FALSE(Adapt_taskDataConvert1to2(adapt.get(), nullptr));
  EXPECT_FALSE(Adapt_taskDataConvert11to10(nullptr, nullptr));
}

TEST(TaskDataVersions, DowngradesDiscardOperatingPointsAndEnrollmentChecksWithAWarning) {
  CountingHeap heap;
  const auto adapt = quietAdapt();
  ConsoleCapture console;
  RecordPtr<TaskDataTrig10> ten = randomOf<TaskDataTrig10>(9);
  resizeArray(ten->enrollParams, ten->enrollParamCount, 23);
  ten->enrollParams[22] = UINT32_MAX;
  resizeArray(ten->operatingPoints, ten->operatingPointCount, 2);
  resizeArray(ten->enrollCheck, ten->enrollCheckCount, 1);
  const RecordPtr<TaskDataTrig9> nine = Adapt_taskDataConvert10to9(adapt.get(), ten.get());
  ASSERT_TRUE(nine);
  EXPECT_EQ(console.out, "\n\n*** WARNING : discarding new enrollment checks!!\n\n");
  console.clear();
  const RecordPtr<TaskDataTrig8> eight = Adapt_taskDataConvert9to8(adapt.get(), nine.get());
  ASSERT_TRUE(eight) << adapt->errorText();
  EXPECT_EQ(console.out, "\n\n*** WARNING : discarding list of operating points!!\n\n");
  EXPECT_EQ(eight->enrollParamCount, 20);
}

// What a step reads beyond the end of a short list, or of a feature object without MFCC constants, counts as 0.
TEST(TaskDataVersions, WhatAShortRecordLacksIsZero) {
  CountingHeap heap;
  const auto adapt = quietAdapt();
  ConsoleCapture console;
  RecordPtr<TaskDataTrig9> nine = randomOf<TaskDataTrig9>(12);
  std::vector<uint32_t> params(15, 7);
  setArray(nine->enrollParams, nine->enrollParamCount, params);
  const RecordPtr<TaskDataTrig8> eight = Adapt_taskDataConvert9to8(adapt.get(), nine.get());
  ASSERT_TRUE(eight) << adapt->errorText();
  params.resize(20);
  EXPECT_EQ(std::vector<uint32_t>(eight->enrollParams, eight->enrollParams + eight->enrollParamCount), params);

  RecordPtr<TaskDataTrig2> two = randomOf<TaskDataTrig2>(13);
  allocateArray(two->featureOb, two->featureObCount, 1);
  const RecordPtr<TaskDataTrig3> three = Adapt_taskDataConvert2to3(adapt.get(), two.get());
  ASSERT_TRUE(three) << adapt->errorText();
  EXPECT_EQ(three->featureOb[0].frameShiftMs, 0);
  EXPECT_EQ(three->featureOb[0].sampleRate, 0u);
}

TEST(TaskDataVersions, AReservedFieldInUseIsReportedAndTheRecordFreedAllTheSame) {
  CountingHeap heap;
  ConsoleCapture console;
  EXPECT_EQ(taskDataDestroyTrig(nullptr), kAdaptOk);
  RecordPtr<TaskDataTrig11> record = randomOf<TaskDataTrig11>(2);
  record->reservedLenP1 = 1;
  EXPECT_EQ(taskDataDestroyTrig(record.release()), kAdaptInternal);
  EXPECT_EQ(console.out, "Internal error: reservedLenP1 is not 0\n");
  console.clear();
  RecordPtr<TaskDataTrig4> four = randomOf<TaskDataTrig4>(2);
  four->reservedLenP1 = 0;
  allocateArray(four->reserved1, four->reservedLenP1, 2);
  four->reservedLenP1 = 0;
  EXPECT_EQ(taskDataDestroyTrig4(four.release()), kAdaptInternal);
  EXPECT_EQ(console.out, "Internal error: reserved1 is not NULL\n");
  EXPECT_EQ(taskDataDestroyTrig1(randomOf<TaskDataTrig1>(4).release()), kAdaptOk);
}

// Layout 5 searches know nothing of the confidence flag (bit 7): the step down clears that bit and keeps the others.
TEST(TaskDataVersions, TheStepDownToLayoutFiveClearsTheConfidenceFlagOfItsSearch) {
  const auto adapt = quietAdapt();
  RecordPtr<TaskDataTrig6> six = randomOf<TaskDataTrig6>(3);
  ASSERT_GT(six->searchCount, 0);
  const struct {
    uint16_t flags;
    uint16_t stored;
  } cases[] = {{0x0080, 0x0000}, {0x00FF, 0x007F}, {0xFF80, 0xFF00}, {0x0008, 0x0008}, {0x0100, 0x0100}, {0, 0}};
  for (const auto& c : cases) {
    six->searches[0].flags = c.flags;
    const RecordPtr<TaskDataTrig5> five = Adapt_taskDataConvert6to5(adapt.get(), six.get());
    ASSERT_TRUE(five) << adapt->errorText();
    ASSERT_EQ(five->searchCount, six->searchCount);
    EXPECT_EQ(five->searches[0].flags, c.stored) << c.flags;
    EXPECT_EQ(six->searches[0].flags, c.flags);  // The source stays.
  }
}

}  // namespace
}  // namespace vrn::test
