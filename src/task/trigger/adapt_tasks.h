// The tasks of an adapt object, by name: making them from task data, finding and destroying them.
#pragma once

#include "task/trigger/trigger_task.h"

namespace vrn {

// Makes a task of the type (only trigger tasks exist) in the first empty slot, or in a new one. After any failure
// the slot is empty again.
AdaptRC Adapt_taskCreate(adaptObject* adapt, int32_t type, const char* name, const TaskDataHolder* holder);

// Destroys the task and empties its slot; the slot count stays.
AdaptRC Adapt_taskDestroy(adaptObject* adapt, const char* name);

// Frees the holder and its task data. Null is 0.
AdaptRC Adapt_taskDataDestroy(TaskDataHolder* holder);

// The slot and type of the task with the name: kAdaptNotFound when there is none, and the slot is -1. The type is
// written only on success and may be null.
AdaptRC taskFind(adaptObject* adapt, const char* name, int32_t* slotIndex, int32_t* type);

// The trigger task with the name, or null after the failure has been reported in `code`. A task of another type is
// reported with `unknownType`, kAdaptUnknownTaskType.
TriggerTask* findTriggerTask(adaptObject* adapt, const char* name, AdaptRC& code, int32_t* slotIndex = nullptr,
                             const char* unknownType = "unknown task type");

}  // namespace vrn
