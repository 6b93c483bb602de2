/*
 * Hands out blocks from free lists of one exact size each and falls back to the heap. Looking up a
 * size may claim an unused class, so both calls do it under the lock.
 */
#include "stt/beam/node_pool.h"

#include <algorithm>

namespace vrn {

NodePool::~NodePool() {
  for (SizeClass& sizeClass : classes_) {
    while (sizeClass.free != nullptr) heapFree(std::exchange(sizeClass.free, sizeClass.free->next));
  }
}

NodePool::SizeClass* NodePool::classOf(size_t bytes) {
  for (SizeClass& sizeClass : classes_) {
    if (sizeClass.bytes == bytes) return &sizeClass;
    if (sizeClass.bytes == 0) {
      sizeClass.bytes = bytes;
      return &sizeClass;
    }
  }
  return nullptr;  // More sizes than classes: the heap serves the rest.
}

void* NodePool::allocate(size_t bytes) {
  // A free block keeps the list link in its own bytes, so it must be large enough; deallocate()
  // rounds up alike to find the same list.
  bytes = std::max(bytes, sizeof(FreeBlock));
  {
    LockGuard lock(mutex_);
    SizeClass* sizeClass = classOf(bytes);
    if (sizeClass != nullptr && sizeClass->free != nullptr)
      return std::exchange(sizeClass->free, sizeClass->free->next);
  }
  return heapMalloc(bytes);
}

void NodePool::deallocate(void* block, size_t bytes) {
  bytes = std::max(bytes, sizeof(FreeBlock));
  {
    LockGuard lock(mutex_);
    if (SizeClass* sizeClass = classOf(bytes)) {
      sizeClass->free = ::new (block) FreeBlock{sizeClass->free};
      return;
    }
  }
  heapFree(block);
}

}  // namespace vrn
