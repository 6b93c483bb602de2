// Trigger task data in its eleven stored layouts: destroyers, and converters between neighbouring layouts.
//
// A converter never changes its input; it returns a new record of the next layout up or down, or null after
// reporting why. The upgrade of a record that the caller gives up (taskDataUpgrade) makes one copy at the start and
// then moves the parts from layout to layout, so that a chain of steps costs little more than one copy.
#pragma once

#include "core/container/record.h"
#include "core/records/task_data.h"
#include "task/base/adapt.h"

namespace vrn {

// The layout that each record type is.
template <int N>
struct TaskDataLayout;
#define VRN_TASK_DATA_LAYOUT(N)     \
  template <>                       \
  struct TaskDataLayout<N> {        \
    using Record = TaskDataTrig##N; \
  }
VRN_TASK_DATA_LAYOUT(1);
VRN_TASK_DATA_LAYOUT(2);
VRN_TASK_DATA_LAYOUT(3);
VRN_TASK_DATA_LAYOUT(4);
VRN_TASK_DATA_LAYOUT(5);
VRN_TASK_DATA_LAYOUT(6);
VRN_TASK_DATA_LAYOUT(7);
VRN_TASK_DATA_LAYOUT(8);
VRN_TASK_DATA_LAYOUT(9);
VRN_TASK_DATA_LAYOUT(10);
VRN_TASK_DATA_LAYOUT(11);
#undef VRN_TASK_DATA_LAYOUT

template <int N>
using TaskDataRecord = typename TaskDataLayout<N>::Record;

inline constexpr int kTaskDataCurrentLayout = 11;

// Free everything the record holds and the record itself. A reserved field in use is reported on standard output and
// gives kAdaptInternal; the rest is freed all the same. Null is 0.
AdaptRC taskDataDestroyTrig(TaskDataTrig11* record);
AdaptRC taskDataDestroyTrig1(TaskDataTrig1* record);
AdaptRC taskDataDestroyTrig2(TaskDataTrig2* record);
AdaptRC taskDataDestroyTrig3(TaskDataTrig3* record);
AdaptRC taskDataDestroyTrig4(TaskDataTrig4* record);
AdaptRC taskDataDestroyTrig5(TaskDataTrig5* record);
AdaptRC taskDataDestroyTrig6(TaskDataTrig6* record);
AdaptRC taskDataDestroyTrig7(TaskDataTrig7* record);
AdaptRC taskDataDestroyTrig8(TaskDataTrig8* record);
AdaptRC taskDataDestroyTrig9(TaskDataTrig9* record);
AdaptRC taskDataDestroyTrig10(TaskDataTrig10* record);

// One layout up.
RecordPtr<TaskDataTrig2> Adapt_taskDataConvert1to2(adaptObject* adapt, const TaskDataTrig1* record);
RecordPtr<TaskDataTrig3> Adapt_taskDataConvert2to3(adaptObject* adapt, const TaskDataTrig2* record);
RecordPtr<TaskDataTrig4> Adapt_taskDataConvert3to4(adaptObject* adapt, const TaskDataTrig3* record);
RecordPtr<TaskDataTrig5> Adapt_taskDataConvert4to5(adaptObject* adapt, const TaskDataTrig4* record);
RecordPtr<TaskDataTrig6> Adapt_taskDataConvert5to6(adaptObject* adapt, const TaskDataTrig5* record);
RecordPtr<TaskDataTrig7> Adapt_taskDataConvert6to7(adaptObject* adapt, const TaskDataTrig6* record);
RecordPtr<TaskDataTrig8> Adapt_taskDataConvert7to8(adaptObject* adapt, const TaskDataTrig7* record);
RecordPtr<TaskDataTrig9> Adapt_taskDataConvert8to9(adaptObject* adapt, const TaskDataTrig8* record);
RecordPtr<TaskDataTrig10> Adapt_taskDataConvert9to10(adaptObject* adapt, const TaskDataTrig9* record);
RecordPtr<TaskDataTrig11> Adapt_taskDataConvert10to11(adaptObject* adapt, const TaskDataTrig10* record);

// One layout down.
RecordPtr<TaskDataTrig1> Adapt_taskDataConvert2to1(adaptObject* adapt, const TaskDataTrig2* record);
RecordPtr<TaskDataTrig2> Adapt_taskDataConvert3to2(adaptObject* adapt, const TaskDataTrig3* record);
RecordPtr<TaskDataTrig3> Adapt_taskDataConvert4to3(adaptObject* adapt, const TaskDataTrig4* record);
RecordPtr<TaskDataTrig4> Adapt_taskDataConvert5to4(adaptObject* adapt, const TaskDataTrig5* record);
RecordPtr<TaskDataTrig5> Adapt_taskDataConvert6to5(adaptObject* adapt, const TaskDataTrig6* record);
RecordPtr<TaskDataTrig6> Adapt_taskDataConvert7to6(adaptObject* adapt, const TaskDataTrig7* record);
RecordPtr<TaskDataTrig7> Adapt_taskDataConvert8to7(adaptObject* adapt, const TaskDataTrig8* record);
RecordPtr<TaskDataTrig8> Adapt_taskDataConvert9to8(adaptObject* adapt, const TaskDataTrig9* record);
RecordPtr<TaskDataTrig9> Adapt_taskDataConvert10to9(adaptObject* adapt, const TaskDataTrig10* record);
RecordPtr<TaskDataTrig10> Adapt_taskDataConvert11to10(adaptObject* adapt, const TaskDataTrig11* record);

// Steps over records that the caller gives up, which are freed whatever the outcome.
template <int N>
RecordPtr<TaskDataRecord<N + 1>> taskDataStepUp(adaptObject* adapt, RecordPtr<TaskDataRecord<N>> record);
template <int N>
RecordPtr<TaskDataRecord<N - 1>> taskDataStepDown(adaptObject* adapt, RecordPtr<TaskDataRecord<N>> record);

// Brings a record of layout N to the current layout, one step at a time, from a single copy. Null after the first
// refusal.
template <int N>
RecordPtr<TaskDataTrig11> taskDataUpgrade(adaptObject* adapt, const TaskDataRecord<N>& record);

}  // namespace vrn
