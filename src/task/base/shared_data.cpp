#include "task/base/shared_data.h"

#include <algorithm>

#include "core/base/console.h"

namespace vrn {
namespace {

const char* kindName(int32_t type) {
  switch (type) {
    case kSharedBackground:
      return "background data";
    case kSharedFeatureObC:
      return "featureObC data";
    case kSharedNoiseFeature:
      return "noiseFeat data";
    case kSharedNoiseWave:
      return "noiseWav data";
    default:
      return nullptr;
  }
}

void traceList(const adaptObject& adapt, const char* title, const SharedData& entry) {
  if (!Adapt_tracing(&adapt)) return;
  printOut("%s", title);
  for (const int32_t task : entry.refList) printOut("%d ", task);
  printOut("\n");
}

// The entry that holds the same object, which the task now uses too; or null. `slot` becomes the index of that
// entry or, when there is none, of the first free slot, if any.
SharedData* findShared(adaptObject& adapt, int32_t type, uint32_t crc, const SharedSource& source, int32_t taskIndex,
                       int32_t& slot) {
  for (size_t index = 0; index < adapt.shared.size(); ++index) {
    SharedData& entry = adapt.shared[index];
    if (entry.crc == 0) {
      if (slot < 0) slot = static_cast<int32_t>(index);
      continue;
    }
    if (entry.type != type || entry.crc != crc || !entry.object || !source.sameAs(*entry.object)) continue;
    if (Adapt_tracing(&adapt)) printOut("\t\tFOUND!\n");
    if (std::ranges::find(entry.refList, taskIndex) == entry.refList.end()) entry.refList.push_back(taskIndex);
    traceList(adapt, "\t\ttasks that use this shared object: ", entry);
    slot = static_cast<int32_t>(index);
    return &entry;
  }
  return nullptr;
}

// Makes `slot`, a free slot or -1 for none, the index of a slot for a new entry: the free one, or one at the end.
AdaptRC claimSlot(adaptObject& adapt, const char* kind, int32_t& slot) {
  const bool tracing = Adapt_tracing(&adapt);
  if (slot < 0) {
    if (tracing) printOut("\t\t\t... adding to end of list\n");
    slot = static_cast<int32_t>(adapt.shared.size());
    adapt.shared.emplace_back();
    return kAdaptOk;
  }
  if (tracing) printOut("\t\t\t... reusing slot\n");
  const SharedData& free = adapt.shared[static_cast<size_t>(slot)];
  if (!free.refList.empty()) {
    return Adapt_fail(&adapt, kAdaptSharedBookkeeping, "reusing slot, but refList is not NULL");
  }
  if (free.object) return Adapt_fail(&adapt, kAdaptSharedBookkeeping, "reusing slot, but %s is not NULL", kind);
  return kAdaptOk;
}

}  // namespace

AdaptRC sharedDataAdd(adaptObject* adapt, int32_t type, uint32_t crc, const SharedSource* source, int32_t taskIndex,
                      bool add, int32_t* out) {
  if (!adapt || !source || !out) return kAdaptMissing;
  *out = -1;
  if (findShared(*adapt, type, crc, *source, taskIndex, *out)) return kAdaptOk;
  if (!add) return kAdaptNotFound;

  if (Adapt_tracing(adapt)) printOut("\t\tnot found; adding info\n");
  const char* kind = kindName(type);
  if (!kind) return Adapt_fail(adapt, kAdaptUnknownTaskType, "unknown type of shared data");
  // An entry whose CRC is 0 would read as free and be lost.
  if (crc == 0) return Adapt_fail(adapt, kAdaptNoCrc, "unable to compute CRC value");
  if (const AdaptRC code = claimSlot(*adapt, kind, *out)) return code;

  Owned<SharedObject> object;
  if (const AdaptRC code = source->copy(*adapt, object); code != kAdaptOk || !object) {
    *out = -1;
    return code != kAdaptOk ? code : AdaptRC{kAdaptInternal};
  }
  SharedData& entry = adapt->shared[static_cast<size_t>(*out)];
  entry.type = type;
  entry.refList.assign(1, taskIndex);
  entry.crc = crc;
  entry.object = std::move(object);
  return kAdaptOk;
}

AdaptRC sharedDataRemoveTask(adaptObject* adapt, int32_t taskIndex) {
  if (!adapt) return kAdaptMissing;
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) printOut("\tremoving task idx %d from shared refList\n", taskIndex);
  AdaptRC result = kAdaptOk;
  bool found = false;
  for (SharedData& entry : adapt->shared) {
    const auto at = std::ranges::find(entry.refList, taskIndex);
    if (at == entry.refList.end()) continue;
    found = true;
    traceList(*adapt, "\t\t\tOLD LIST: ", entry);
    entry.refList.erase(at);
    if (entry.refList.empty()) {
      if (tracing) printOut("\t\t\tREMOVING SHARED DATA\n");
      const AdaptRC code = sharedDataFree(adapt, &entry);
      if (result == kAdaptOk) result = code;
    } else {
      traceList(*adapt, "\t\t\tNEW LIST: ", entry);
    }
  }
  if (!found && tracing) printOut("\t\tWarning: task has no shared data\n");
  return result;
}

AdaptRC sharedDataFree(adaptObject* adapt, SharedData* entry) {
  if (!entry) return kAdaptOk;
  if (!adapt) return kAdaptMissing;
  if (entry->crc == 0 && !entry->object) return kAdaptOk;
  const AdaptRC code = entry->object ? entry->object->destroy(*adapt) : AdaptRC{kAdaptOk};
  *entry = SharedData();
  return code;
}

}  // namespace vrn
