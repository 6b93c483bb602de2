// The shared-data list of an adapt object: one copy of each large object that tasks built from similar task data
// have in common (background data, feature objects C, noise features and noise waves), found by its kind and the
// CRC of its content, and freed when the last task that refers to it goes. Indexes into the list never change while
// the adapt object lives, so tasks keep them; free entries are reused before the list grows.
#pragma once

#include <cstdint>

#include "task/base/adapt.h"

namespace vrn {

// The kinds of shared object, as SharedData::type holds them.
enum SharedDataType : int32_t {
  kSharedBackground = 0,
  kSharedFeatureObC = 2,
  kSharedNoiseFeature = 3,
  kSharedNoiseWave = 4,
};

// An object that a task offers to the list, as it reads it from its task data.
class SharedSource {
 public:
  virtual ~SharedSource() = default;
  // Whether the object of an entry of the same kind and CRC holds the same content. CRCs can collide, so an entry is
  // only shared when this holds.
  virtual bool sameAs(const SharedObject& object) const = 0;
  // Makes the entry's own copy, or returns the code of the failure.
  virtual AdaptRC copy(adaptObject& adapt, Owned<SharedObject>& out) const = 0;
};

// Records the task in the entry that holds the source's content, or, with `add`, in a new entry that gets its own
// copy of it. *out receives the entry's index; when nothing matches and `add` is false it holds the first free entry
// or -1, and the code is 7. A failed insertion leaves the entry free again.
AdaptRC sharedDataAdd(adaptObject* adapt, int32_t type, uint32_t crc, const SharedSource* source, int32_t taskIndex,
                      bool add, int32_t* out);

// Removes the task from every entry and frees the entries that no task uses any more. Returns the first failure of
// freeing an object, after trying every entry.
AdaptRC sharedDataRemoveTask(adaptObject* adapt, int32_t taskIndex);

// Frees the entry's object and reference list and leaves it free. Null or free entries are 0.
AdaptRC sharedDataFree(adaptObject* adapt, SharedData* entry);

}  // namespace vrn
