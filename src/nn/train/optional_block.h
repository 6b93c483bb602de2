// Heap blocks for arrays that may be empty, which records and nets hold as null.
#pragma once

#include "core/base/heap.h"

namespace vrn {

// Null for a size of 0, where heapMalloc gives a block of one byte. Either result goes back through heapFree.
[[nodiscard]] inline void* heapMallocOrNull(size_t size) { return size == 0 ? nullptr : heapMalloc(size); }

}  // namespace vrn
