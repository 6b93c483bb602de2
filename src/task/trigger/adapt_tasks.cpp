/*
 * Keeps an adapt object's tasks in an array of slots, where a task keeps its index for life
 * because destroying one empties its slot and never closes the gap. Lookups go by name:
 * findTriggerTask builds on taskFind, which scans the slots in order, while creation makes its own
 * scan since it needs a free slot as well. Failures are reported through Adapt_fail, except when
 * task data is freed, where there is no adapt object to report to.
 */
#include "task/trigger/adapt_tasks.h"

#include <cstring>

#include "core/base/console.h"
#include "task/base/shared_data.h"
#include "task/data/task_data.h"

namespace vrn {

// The scan stops at the first occupied slot that holds no trigger task, so kAdaptUnknownTaskType
// can come back even though a later slot has the name.
AdaptRC taskFind(adaptObject* adapt, const char* name, int32_t* slotIndex, int32_t* type) {
  if (!adapt || !name) return Adapt_fail(adapt, kAdaptMissing, "can't find task with NULL adapt object or task name");
  if (!slotIndex) return Adapt_fail(adapt, kAdaptMissing, "taskIdx output variable is NULL");
  *slotIndex = -1;
  for (size_t index = 0; index < adapt->tasks.size(); ++index) {
    const AdaptTaskSlot& slot = adapt->tasks[index];
    if (slot.type == kAdaptEmptySlot) continue;
    // A slot marked as a trigger task but holding no object gives null here too, and so counts as
    // an unknown type.
    const auto* task = slot.type == kAdaptTriggerTask ? dynamic_cast<const TriggerTask*>(slot.task.get()) : nullptr;
    if (!task) return Adapt_fail(adapt, kAdaptUnknownTaskType, "unknown task type");
    if (task->name == name) {
      *slotIndex = static_cast<int32_t>(index);
      if (type) *type = slot.type;
      return kAdaptOk;
    }
  }
  return Adapt_fail(adapt, kAdaptNotFound, "task with name '%s' not found", name);
}

TriggerTask* findTriggerTask(adaptObject* adapt, const char* name, AdaptRC& code, int32_t* slotIndex,
                             const char* unknownType) {
  int32_t index = -1;
  int32_t type = kAdaptEmptySlot;
  code = taskFind(adapt, name, &index, &type);
  if (slotIndex) *slotIndex = index;
  if (code != kAdaptOk) return nullptr;
  TriggerTask* task = triggerTaskAt(*adapt, index);
  if (!task) code = Adapt_fail(adapt, kAdaptUnknownTaskType, "%s", unknownType);
  return task;
}

AdaptRC Adapt_taskCreate(adaptObject* adapt, int32_t type, const char* name, const TaskDataHolder* holder) {
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "can't create task with NULL adapt object");
  if (!name) return Adapt_fail(adapt, kAdaptMissing, "can't create task with NULL task name");
  size_t free = adapt->tasks.size();
  for (size_t index = 0; index < adapt->tasks.size(); ++index) {
    const AdaptTaskSlot& slot = adapt->tasks[index];
    if (slot.type == kAdaptEmptySlot) {
      // Keeps the lowest empty index: for four slots that are used, empty, used, empty it ends as
      // 1, and with all four used it stays 4, which means a new slot. The scan goes on regardless,
      // since a later slot may already have the name.
      free = std::min(free, index);
      continue;
    }
    const auto* task = slot.type == kAdaptTriggerTask ? dynamic_cast<const TriggerTask*>(slot.task.get()) : nullptr;
    if (!task) return Adapt_fail(adapt, kAdaptUnknownTaskType, "unknown task type");
    if (task->name == name) return Adapt_fail(adapt, kAdaptExists, "task with identical name already created");
  }
  if (type != kAdaptTriggerTask) return Adapt_fail(adapt, kAdaptUnknownTaskType, "unknown task type");
  // The slot is taken only once the task is whole.
  Owned<TriggerTask> task;
  if (const AdaptRC code = adaptTrig_taskCreate(adapt, holder, static_cast<int32_t>(free), name, task)) return code;
  if (free == adapt->tasks.size()) adapt->tasks.emplace_back();
  // The reference is taken after the array has grown, because growing can move the slots.
  AdaptTaskSlot& slot = adapt->tasks[free];
  slot.type = type;
  slot.task = std::move(task);
  return kAdaptOk;
}

AdaptRC Adapt_taskDestroy(adaptObject* adapt, const char* name) {
  if (!adapt) return Adapt_fail(adapt, kAdaptMissing, "can't destroy task with NULL adapt object");
  if (adapt->tasks.empty()) return Adapt_fail(adapt, kAdaptNoTasks, "adapt object contains no tasks");
  if (!name) return Adapt_fail(adapt, kAdaptMissing, "task name is NULL");
  int32_t index = -1;
  int32_t type = kAdaptEmptySlot;
  if (const AdaptRC code = taskFind(adapt, name, &index, &type)) return code;
  if (Adapt_tracing(adapt)) printOut("\nRemoving task %d with type %d\n", index, type);
  AdaptTaskSlot& slot = adapt->tasks[static_cast<size_t>(index)];
  // The task cleans up while it still sits in its slot. The slot is then emptied whatever the
  // code, so after a reported failure the task is gone and its name can be used again.
  const AdaptRC code = slot.task->destroy(*adapt, index);
  slot.task.reset();
  slot.type = kAdaptEmptySlot;
  return code;
}

AdaptRC Adapt_taskDataDestroy(TaskDataHolder* holder) {
  if (!holder) return kAdaptOk;
  // A holder of another type is left whole, with its data, and still belongs to the caller.
  if (holder->type != kAdaptTriggerTask) {
    printOut("Error: unknown task type\n");
    return kAdaptUnknownTaskType;
  }
  taskDataDestroyTrig(holder->data);
  holder->data = nullptr;
  Destroy{}(holder);
  return kAdaptOk;
}

}  // namespace vrn
