// Task data of every older layout, with values of its own in every field, brought to the current layout. The
// result is compared field by field with what the steps' rules say that it holds.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/task_data.h"

namespace vrn::test {
namespace {

template <typename Record>
RecordPtr<Record> randomOf(uint32_t seed) {
  std::mt19937 random(seed);
  return RecordPtr<Record>(static_cast<Record*>(randomRecord(containerType<Record>(), random).release()));
}

template <typename Element, typename Count>
std::string describedBytesOf(const Element* array, Count count) {
  std::string bytes;
  for (const Element& element : arrayOf(array, count)) {
    if constexpr (std::is_class_v<Element>) {
      bytes += packed(element);
    } else {
      bytes.append(reinterpret_cast<const char*>(&element), sizeof element);
    }
  }
  return bytes;
}

template <typename Element, typename Count>
std::string bytesOf(const Element* array, Count count) {
  if constexpr (!requires { sizeof(Element); }) {
    return count == 0 && !array ? "" : "an object of a kind that no file describes";
  } else {
    return describedBytesOf(array, count);
  }
}

// The fields whose meaning or record type a step changes, and which the test checks by their own rules.
bool isConverted(std::string_view name) {
  constexpr std::string_view kConverted[] = {"enrollParams", "enrollParamCount", "featureOb", "searches",  "trigParams",
                                             "nnsvParams",   "noiseWaves",       "pca",       "contAdapt", "svMethod"};
  return std::ranges::find(kConverted, name) != std::end(kConverted);
}

// Every field of layout 11 that the source has with the same type holds the source's value; every field that the
// source lacks is zero or empty.
template <typename Source>
void expectSharedFields(const Source& source, const TaskDataTrig11& target) {
#define VRN_CHECK_FIELD(type, name)                                                 \
  if (!isConverted(#name)) {                                                        \
    if constexpr (requires { source.name; }) {                                      \
      if constexpr (std::is_same_v<decltype(source.name), decltype(target.name)>) { \
        EXPECT_EQ(source.name, target.name) << #name;                               \
      }                                                                             \
    } else {                                                                        \
      EXPECT_EQ(target.name, decltype(target.name){}) << #name;                     \
    }                                                                               \
  }
#define VRN_CHECK_ARRAY(type, name, length)                                                           \
  if (!isConverted(#name)) {                                                                          \
    if constexpr (requires { source.name; }) {                                                        \
      if constexpr (std::is_same_v<decltype(source.name), decltype(target.name)>) {                   \
        EXPECT_EQ(bytesOf(source.name, source.length), bytesOf(target.name, target.length)) << #name; \
      }                                                                                               \
    } else {                                                                                          \
      EXPECT_EQ(target.name, nullptr) << #name;                                                       \
    }                                                                                                 \
  }
  VRN_TASK_DATA_11(VRN_CHECK_FIELD, VRN_CHECK_ARRAY)
#undef VRN_CHECK_FIELD
#undef VRN_CHECK_ARRAY
}

// Zero bytes inserted at a position.
std::string inserted(std::string bytes, size_t at, size_t zeros) { return bytes.insert(at, zeros, '\0'); }

template <typename Source>
void expectConvertedFields(const Source& source, const TaskDataTrig11& target) {
  // Enrollment parameters: layouts before 9 gain positions 20 to 22 with their defaults.
  std::vector<uint32_t> params(source.enrollParams, source.enrollParams + source.enrollParamCount);
  if constexpr (!requires { source.svMethod; }) {
    // Layout 1 gains five entries, and positions 14 to 18 take their defaults.
    params.resize(params.size() + 5);
    const uint32_t defaults[] = {0, kDefaultEnrollmentCount, 0, 0, 0};
    std::ranges::copy(defaults, params.begin() + kEnrollContextPostprocess);
    EXPECT_EQ(target.svMethod, source.nnsvParamCount != 0 && source.nnsvParams[0].baseModelCount != 0 ? 1 : 0);
  } else {
    EXPECT_EQ(target.svMethod, source.svMethod);
  }
  if constexpr (!requires { source.taskLevel; }) {
    params.resize(kEnrollParamCount);
    params[kEnrollMinDb] = 0;
    params[kEnrollMaxDb] = 0;
    params[kEnrollApproxZero] = UINT32_MAX;
  }
  EXPECT_EQ(std::vector<uint32_t>(target.enrollParams, target.enrollParams + target.enrollParamCount), params);

  // Feature objects keep every part they had, and their frame shift and rate.
  ASSERT_EQ(target.featureObCount, source.featureObCount);
  for (size_t i = 0; i < target.featureObCount; ++i) {
    const auto& from = source.featureOb[i];
    const FeatureObC5& to = target.featureOb[i];
    EXPECT_EQ(bytesOf(to.mfcc, to.mfccCount), bytesOf(from.mfcc, from.mfccCount));
    if constexpr (requires { from.context; }) {
      EXPECT_EQ(bytesOf(to.context, to.contextCount), bytesOf(from.context, from.contextCount));
      EXPECT_EQ(to.frameShiftMs, from.frameShiftMs);
      EXPECT_EQ(to.sampleRate, from.sampleRate);
    } else {
      EXPECT_EQ(to.frameShiftMs, static_cast<uint16_t>(std::trunc(from.mfcc[0].shiftMs)));
      EXPECT_EQ(to.sampleRate, from.mfcc[0].sampleRate);
    }
    if constexpr (requires { from.pmvdr; }) {
      EXPECT_EQ(bytesOf(to.pmvdr, to.pmvdrCount), bytesOf(from.pmvdr, from.pmvdrCount));
    }
    if constexpr (requires { from.fbank; }) {
      EXPECT_EQ(bytesOf(to.fbank, to.fbankCount), bytesOf(from.fbank, from.fbankCount));
    }
    if constexpr (!requires { from.modfeature; }) {
      EXPECT_EQ(to.modfeatureCount, 0);
    }
  }

  // Newer nested layouts: the packed forms gain zeros at known places.
  ASSERT_EQ(target.searchCount, source.searchCount);
  for (size_t i = 0; i < target.searchCount; ++i) {
    const std::string old = packed(source.searches[i]);
    const bool widened = std::is_same_v<std::remove_pointer_t<decltype(source.searches)>, searchfC15>;
    EXPECT_EQ(packed(target.searches[i]), widened ? old + std::string(14, '\0') : old);
  }
  const auto reverbAt = [](const auto& params) {
    return 3 * 4 + 4 + params.ignorePhnsLength + params.phoneList2Length + 4 * params.noiseIndexCount;
  };
  ASSERT_EQ(target.trigParamCount, source.trigParamCount);
  for (size_t i = 0; i < target.trigParamCount; ++i) {
    const auto& old = source.trigParams[i];
    const bool widened = std::is_same_v<std::remove_cvref_t<decltype(old)>, AdaptParamsTrig1>;
    EXPECT_EQ(packed(target.trigParams[i]), widened ? inserted(packed(old), reverbAt(old), 4) : packed(old));
  }
  ASSERT_EQ(target.nnsvParamCount, source.nnsvParamCount);
  for (size_t i = 0; i < target.nnsvParamCount; ++i) {
    const auto& old = source.nnsvParams[i];
    const bool widened = std::is_same_v<std::remove_cvref_t<decltype(old)>, AdaptParamsNnsv1>;
    if (!widened) {
      EXPECT_EQ(packed(target.nnsvParams[i]), packed(old));
      continue;
    }
    // The reverb count follows the noise indexes, which follow the background vectors and the base nets.
    const size_t baseAt = 4 + 4 + 2 * old.backgroundCount + 2;
    const std::string base = bytesOf(old.baseModels, old.baseModelCount);
    EXPECT_EQ(packed(target.nnsvParams[i]),
              inserted(packed(old), baseAt + base.size() + 4 + 4 * old.noiseIndexCount, 4));
  }
  ASSERT_EQ(target.noiseWaveCount, source.noiseWaveCount);
  for (size_t i = 0; i < target.noiseWaveCount; ++i) {
    const auto& old = source.noiseWaves[i];
    const bool widened = std::is_same_v<std::remove_cvref_t<decltype(old)>, NoiseWave1>;
    EXPECT_EQ(packed(target.noiseWaves[i]), widened ? inserted(packed(old), 4 + 4 * old.levelCount, 4) : packed(old));
  }
  EXPECT_EQ(target.pcaCount + target.contAdaptCount, 0);
}

template <int N>
void upgradeEveryField(uint32_t seed) {
  SCOPED_TRACE(N);
  RecordPtr<TaskDataRecord<N>> source = randomOf<TaskDataRecord<N>>(seed);
  auto& s = *source;
  // The shapes that convert: enough enrollment parameters, a front end that older layouts can take their rate from,
  // at most one NNSV base net.
  if constexpr (N < 9) {
    std::vector<uint32_t> params(14 + 5 * (N > 1));
    for (size_t i = 0; i < params.size(); ++i) params[i] = 100 * N + i;
    setArray(s.enrollParams, s.enrollParamCount, params);
  }
  if (s.featureObCount == 0) resizeArray(s.featureOb, s.featureObCount, 1);
  for (auto& object : std::span(s.featureOb, s.featureObCount)) {
    if (object.mfccCount == 0) resizeArray(object.mfcc, object.mfccCount, 1);
    for (MfccConstants& mfcc : std::span(object.mfcc, object.mfccCount)) mfcc.shiftMs = 12.75f;
  }
  for (auto& nnsv : std::span(s.nnsvParams, s.nnsvParamCount)) {
    if (nnsv.baseModelCount > 1) resizeArray(nnsv.baseModels, nnsv.baseModelCount, 1);
  }
  if constexpr (requires { s.pcaCount; }) {
    s.pcaCount = 0;
    s.contAdaptCount = 0;
  }
  const std::string before = packed(s);

  ConsoleCapture console;
  const RecordPtr<TaskDataTrig11> upgraded = taskDataUpgrade<N>(nullptr, s);
  ASSERT_TRUE(upgraded) << console.out;
  EXPECT_EQ(packed(s), before);
  expectSharedFields(s, *upgraded);
  expectConvertedFields(s, *upgraded);
}

TEST(TaskDataUpgrade, EveryLayoutKeepsEachValueWhereTheCurrentLayoutHasIt) {
  CountingHeap heap;
  for (const uint32_t seed : {1u, 2u, 3u}) {
    upgradeEveryField<1>(seed);
    upgradeEveryField<2>(seed);
    upgradeEveryField<3>(seed);
    upgradeEveryField<4>(seed);
    upgradeEveryField<5>(seed);
    upgradeEveryField<6>(seed);
    upgradeEveryField<7>(seed);
    upgradeEveryField<8>(seed);
    upgradeEveryField<9>(seed);
    upgradeEveryField<10>(seed);
  }
}

}  // namespace
}  // namespace vrn::test
