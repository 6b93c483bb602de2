#include "task/base/adapt.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"

namespace vrn {
namespace {

// Keeps the first failure's code.
void keepFirst(AdaptRC& kept, AdaptRC code) {
  if (kept == kAdaptOk) kept = code;
}

AdaptRC destroyTasks(adaptObject& adapt) {
  AdaptRC result = kAdaptOk;
  for (size_t index = 0; index < adapt.tasks.size(); ++index) {
    AdaptTaskSlot& slot = adapt.tasks[index];
    if (Adapt_tracing(&adapt)) printOut("\nNuking task %zu with type %d\n", index, slot.type);
    if (slot.type == kAdaptEmptySlot) continue;
    if (slot.type != kAdaptTriggerTask) {
      keepFirst(result, Adapt_fail(&adapt, kAdaptUnknownTaskType, "unknown task type"));
    } else if (slot.task) {
      keepFirst(result, slot.task->destroy(adapt, static_cast<int32_t>(index)));
    }
    slot.task.reset();
    slot.type = kAdaptEmptySlot;
  }
  adapt.tasks = Vector<AdaptTaskSlot>();
  return result;
}

AdaptRC destroyShared(adaptObject& adapt) {
  if (Adapt_tracing(&adapt)) consoleWrite(Console::Out, "\nNuking shared...\n");
  AdaptRC result = kAdaptOk;
  for (size_t index = 0; index < adapt.shared.size(); ++index) {
    SharedData& entry = adapt.shared[index];
    if (Adapt_tracing(&adapt)) printOut("\tdestroying shared idx sIdx = %zu\n", index);
    if (entry.object) keepFirst(result, entry.object->destroy(adapt));
  }
  adapt.shared = Vector<SharedData>();
  if (Adapt_tracing(&adapt)) consoleWrite(Console::Out, "Done nuking shared...\n\n");
  return result;
}

}  // namespace

AdaptRC Adapt_create(adaptObject** out) {
  if (!out) return kAdaptMissing;
  *out = makeOwned<adaptObject>().release();
  return kAdaptOk;
}

AdaptRC Adapt_destroy(adaptObject* adapt) {
  if (!adapt) return kAdaptOk;
  adapt->errorText_ = {};
  AdaptRC result = destroyTasks(*adapt);
  keepFirst(result, destroyShared(*adapt));
  Destroy{}(adapt);
  return result;
}

AdaptRC Adapt_errorSet(adaptObject* adapt, const char* message) {
  if (!adapt) {
    printOut("Error: %s\n", message ? message : "");
    return kAdaptOk;
  }
  if (!message) return kAdaptMissing;
  if (adapt->verbosity >= 1) printOut("Error: %s\n", message);
  adapt->errorText_.assign(message, std::min(std::strlen(message), kAdaptMaxErrorLength));
  return kAdaptOk;
}

AdaptRC Adapt_fail(adaptObject* adapt, AdaptRC code, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const String message = formatV(pattern, arguments);
  va_end(arguments);
  Adapt_errorSet(adapt, message.c_str());
  return code;
}

AdaptRC Adapt_callbackSet(adaptObject* adapt, int32_t key, void* userData, AdaptCallbackFunction function) {
  if (!adapt) return kAdaptOk;
  const auto found = std::ranges::find(adapt->callbacks, key, &AdaptCallback::key);
  if (found != adapt->callbacks.end()) {
    found->userData = userData;
    found->function = function;
  } else {
    adapt->callbacks.push_back({key, userData, function});
  }
  return kAdaptOk;
}

AdaptRC Adapt_callbackRemove(adaptObject* adapt, int32_t key) {
  if (!adapt || adapt->callbacks.empty()) return kAdaptOk;
  const auto found = std::ranges::find(adapt->callbacks, key, &AdaptCallback::key);
  if (found == adapt->callbacks.end()) {
    consoleWrite(Console::Out, "Warning: Callback not found\n");
    return kAdaptOk;
  }
  adapt->callbacks.erase(found);
  if (adapt->callbacks.empty()) adapt->callbacks = Vector<AdaptCallback>();
  return kAdaptOk;
}

}  // namespace vrn
