// The tunable parameters of a task, one by one through a fixed table of named IDs, and all at once as a saved set.
//
// A read converts the stored integer to a float by the parameter's scale; a write converts back, saturating to 32
// bits (NaN is 0) before the value is cut to the field's width. Parameters whose record a task lacks read as their
// table's default, or fail with 7.
#pragma once

#include "task/trigger/trigger_task.h"

namespace vrn {

inline constexpr int32_t kTaskParamCount = 104;
// taskGetAll hands out one more, which stays 0.
inline constexpr int32_t kTaskParamSlots = 105;
// What taskGetAll gives for a parameter that cannot be read.
inline constexpr float kTaskParamUnreadable = -32768.0F;
// What a failed read leaves, and what a present task without the record reads for some parameters.
inline constexpr float kTaskParamAbsent = -1000.0F;

struct TaskParamEntry {
  const char* name;
  int32_t id;
  int32_t hidden;
};

// In table order; every ID from 1 to 104 once.
std::span<const TaskParamEntry> taskParamTable();

AdaptRC taskGet(adaptObject* adapt, const char* taskName, int32_t id, float* value, bool includeHidden);
AdaptRC Adapt_taskGet(adaptObject* adapt, const char* taskName, int32_t id, float* value);
AdaptRC Adapt_taskSet(adaptObject* adapt, const char* taskName, int32_t id, float value);
AdaptRC taskGetAll(adaptObject* adapt, const char* taskName, Vector<float>& values, bool includeHidden);

// The task's ID, language, version, and its operating points as comma-separated lines under a header.
AdaptRC taskID(adaptObject* adapt, const char* taskName, Vector<String>& identity);

uint16_t taskParamHidden(int32_t id);
// 0 and the ID, or -1 for a name that is not in the table.
int32_t taskParamId(const char* name, int32_t* id);
// 7 for an unknown ID, and the name is then empty.
AdaptRC taskParamName(int32_t id, String* name);

// A set of the task's adjustable parameters, marked with its CRC.
AdaptRC taskTriggerParamsSave(adaptObject* adapt, const TriggerTask* task, RecordPtr<TaskParamsTrig>& out);
// Replaces the task's adjustable parameters with those of a set that was saved from a task of the same CRC (else
// 34). The noise that the enrollment settings name keeps the task's own shared entries, found by name (34 for a name
// the task lacks). Nothing changes on failure.
AdaptRC taskTriggerParamsLoad(adaptObject* adapt, const char* taskName, const TaskParamsTrig* params);

AdaptRC taskParamsSaveIntoObject(adaptObject* adapt, const char* taskName, RecordPtr<TaskParamsHolder>& out);
AdaptRC taskParamsLoad(adaptObject* adapt, const char* taskName, const TaskParamsHolder* holder);
AdaptRC taskParamsDestroy(RecordPtr<TaskParamsHolder> holder);

}  // namespace vrn
