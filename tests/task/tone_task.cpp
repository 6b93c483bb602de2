/*
 * Fills one set of task inputs with small, recognisable values and turns it into trigger records
 * for the tests. The inputs are views of the struct's own members, so a member can be changed in
 * place until `build` reads it, but a copied struct would still refer to the first one's data. The
 * last function takes a finished record down through the older layouts.
 */
#include "task/tone_task.h"

#include <gtest/gtest.h>

#include <cmath>

#include "task/data/task_data.h"

namespace vrn::test {

AdaptPtr newAdapt() {
  adaptObject* adapt = nullptr;
  EXPECT_EQ(Adapt_create(&adapt), kAdaptOk);
  adapt->verbosity = 0;
  return AdaptPtr(adapt);
}

ToneTaskParts::ToneTaskParts() {
  // Each of the 23 values differs, 100 to 122, so a parameter that lands in the wrong place shows.
  for (uint32_t i = 0; i < 23; ++i) enrollParams.push_back(100 + i);
  // The sum stays between -2000 and 2299, well inside 16 bits.
  for (size_t i = 0; i < 16000; ++i) noise.push_back(static_cast<int16_t>(2000 * std::sin(0.05 * i) + (i * 31) % 300));
  reverbs[0].values[0] = 7;
  noiseWaves[0] = {.name = "car", .source = {noise}, .levels = levels, .reverbs = reverbs, .sampleCount = 8000};
  noiseWaves[1] = {
      .name = "fan", .source = {noise}, .levels = levels, .reverbs = reverbs, .firstSample = 100, .sampleCount = 4000};
  adaptParams->learnRateWithin = 123;
  in.taskType = "trigger";
  in.text1 = "a trigger";
  in.text2 = "for tests";
  in.taskLevel = 900;
  in.deepNet = net.get();
  in.names = names.get();
  in.origNames = names.get();
  in.searches = searches;
  in.searchIndexes = indexes;
  in.defaultSearchIndex = 2;
  in.features = {.fbank = filterBank.get()};
  in.searchParams = searchParams;
  in.enrollParams = enrollParams;
  in.adaptParams = adaptParams.get();
  in.taskId = "tones";
  in.language = "tone";
  in.version = "1";
  in.checkNumerators = numerators;
  in.checkDenominators = denominators;
  in.phraseQuality = 2048;
  in.noiseWaves = noiseWaves;
}

RecordPtr<TaskDataTrig11> ToneTaskParts::build() const {
  RecordPtr<TaskDataTrig11> record;
  EXPECT_EQ(taskDataCreateTrig(in, record), kAdaptOk);
  return record;
}

void ToneTaskParts::enrollOverWindows(const fcontextObC& context) {
  // The vector is assigned before the view is taken again, because assignment may move its
  // storage.
  enrollParams = {32000, 3604, 82, 100, 2, 200, 6, 10, 0, 500, 500, 1000, 60, 60, 0, 3, 0, 0, 0, 0, 0, 0, UINT32_MAX};
  in.enrollParams = enrollParams;
  in.features = {.context = &context, .fbank = filterBank.get()};
  in.noiseWaves = {};
}

RecordPtr<TaskDataTrig5> taskDataLayout5(adaptObject* adapt, const TaskDataTrig11& data) {
  // A conversion that gives null skips the later ones, and null comes back. Each intermediate
  // record is freed on return.
  const RecordPtr<TaskDataTrig10> t10 = Adapt_taskDataConvert11to10(adapt, &data);
  const RecordPtr<TaskDataTrig9> t9 = t10 ? Adapt_taskDataConvert10to9(adapt, t10.get()) : nullptr;
  const RecordPtr<TaskDataTrig8> t8 = t9 ? Adapt_taskDataConvert9to8(adapt, t9.get()) : nullptr;
  const RecordPtr<TaskDataTrig7> t7 = t8 ? Adapt_taskDataConvert8to7(adapt, t8.get()) : nullptr;
  const RecordPtr<TaskDataTrig6> t6 = t7 ? Adapt_taskDataConvert7to6(adapt, t7.get()) : nullptr;
  return t6 ? Adapt_taskDataConvert6to5(adapt, t6.get()) : nullptr;
}

}  // namespace vrn::test
