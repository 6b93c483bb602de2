// A key-value store whose values are reference-counted objects, as all those of the engine are.
#pragma once

#include "core/collections/kv_store.h"

namespace vrn {

inline void releaseStored(void* object) { rcRelease(object); }

// The store takes a reference of its own. `object` may be null, and is not the one that the key holds already.
inline bool storePut(KvStore& store, std::string_view key, void* object) {
  return kvStoreSet(store, key, object ? rcRetain(object) : nullptr, releaseStored) == kKvOk;
}

// Visits every key, in order.
inline void storeVisit(KvStore& store, FunctionRef<void(std::string_view key, void* object)> visit) {
  kvStoreForEach(store, [&](std::string_view key, void* object) {
    visit(key, object);
    return kKvOk;
  });
}

}  // namespace vrn
