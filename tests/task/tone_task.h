// Trigger task data made from the parts of the tests' tone spotter, and an adapt object to make tasks of it in.
#pragma once

#include <memory>
#include <vector>

#include "core/container/record.h"
#include "support/tone_spotter.h"
#include "task/data/task_data_builder.h"
#include "task/trigger/adapt_tasks.h"

namespace vrn::test {

struct AdaptDeleter {
  void operator()(adaptObject* adapt) const { Adapt_destroy(adapt); }
};
using AdaptPtr = std::unique_ptr<adaptObject, AdaptDeleter>;

// Verbosity 0.
AdaptPtr newAdapt();

// The inputs of the task data, and what they point at. Change them before `build`.
struct ToneTaskParts {
  ToneTaskParts();
  RecordPtr<TaskDataTrig11> build() const;
  // For enrolling recordings: the features become the net's three-frame windows of `context`, which must outlive the
  // parts, and every enrollment parameter takes its default, except no trim, a margin of 100 ms and no noise.
  void enrollOverWindows(const fcontextObC& context);

  RecordPtr<FbankConstants> filterBank = toneFilterBank();
  RecordPtr<DnnC> net = toneNet();
  RecordPtr<Names> names = toneNames();
  RecordPtr<searchfC> search = toneSearch(*names);
  const searchfC* searches[1] = {search.get()};
  uint16_t indexes[1] = {2};
  uint32_t searchParams[7] = {static_cast<uint32_t>(-178), static_cast<uint32_t>(-96), 32000, 20, 20, 3, 4096};
  std::vector<uint32_t> enrollParams;
  uint32_t numerators[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint32_t denominators[12] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
  RecordPtr<AdaptParamsTrig2> adaptParams = newRecord<AdaptParamsTrig2>();
  std::vector<int16_t> noise;
  uint32_t levels[2] = {10240, 20480};
  ReverbSpec reverbs[2] = {};
  NoiseWaveInput noiseWaves[2];
  TaskDataInputs in;
};

// The record taken down, one layout at a time, to layout 5: the oldest whose feature object holds a filter bank.
RecordPtr<TaskDataTrig5> taskDataLayout5(adaptObject* adapt, const TaskDataTrig11& data);

// A holder of the record, which stays the caller's.
inline TaskDataHolder holderOf(TaskDataTrig11& data) { return {kAdaptTriggerTask, &data}; }

}  // namespace vrn::test
