/*
 * Replaces the library's heap table for a scope and puts the previous one back at its end.
 * CountingHeap keeps the size of each block it hands out under one mutex; that mutex is not
 * recursive, so methods that hold it use the fields and not the locking accessors. ResizeLog only
 * notes the sizes that realloc is asked for.
 */
#include "support/counting_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vrn::test {

CountingHeap::CountingHeap() : previous_(heapGetAllocator()) {
  table_.user = this;
  table_.malloc = [](void* self, size_t size) -> void* {
    if (static_cast<CountingHeap*>(self)->refuses(size)) return nullptr;
    return static_cast<CountingHeap*>(self)->add(std::malloc(size), size);
  };
  table_.free = [](void* self, void* block) {
    // The entry goes before the block does: once freed, the address may be handed to another
    // thread, whose new entry would then be removed instead.
    static_cast<CountingHeap*>(self)->remove(block);
    std::free(block);
  };
  table_.realloc = [](void* self, void* block, size_t size) -> void* {
    auto* heap = static_cast<CountingHeap*>(self);
    if (heap->refuses(size)) return nullptr;  // Judged by its whole new size, as if the old block stayed.
    heap->remove(block);
    return heap->add(std::realloc(block, size), size);
  };
  heapSetAllocator(nullptr);
  heapSetAllocator(&table_);
}

CountingHeap::~CountingHeap() {
  EXPECT_EQ(liveBlocks(), 0u) << liveBytes() << " bytes were not freed";
  heapSetAllocator(nullptr);
  heapSetAllocator(previous_);
}

size_t CountingHeap::liveBlocks() const {
  const std::lock_guard lock(mutex_);
  return sizes_.size();
}

// Takes a reference so that the counter is loaded under the lock, not earlier when the argument is
// passed.
size_t CountingHeap::read(const size_t& counter) const {
  const std::lock_guard lock(mutex_);
  return counter;
}

void CountingHeap::refuseBeyond(std::optional<size_t> bytes) {
  const std::lock_guard lock(mutex_);
  budget_ = bytes;
}

bool CountingHeap::refuses(size_t more) {
  const std::lock_guard lock(mutex_);
  // An exact fit passes: with a budget of 100 and 60 bytes live, 40 more are granted and 41 are
  // refused.
  if (!budget_ || liveBytes_ + more <= *budget_) return false;
  ++refusals_;
  return true;
}

void* CountingHeap::add(void* block, size_t size) {
  const std::lock_guard lock(mutex_);
  sizes_[block] = lastRequest_ = size;
  ++allocations_;
  liveBytes_ += size;
  peakBytes_ = std::max(peakBytes_, liveBytes_);
  return block;
}

void CountingHeap::remove(void* block) {
  const std::lock_guard lock(mutex_);
  // A block from before the scope has no entry, so the extracted node is empty and liveBytes_
  // stays as it is.
  if (const auto node = sizes_.extract(block)) liveBytes_ -= node.mapped();
}

ResizeLog::ResizeLog() : previous_(heapGetAllocator()) {
  table_.user = this;
  table_.malloc = [](void*, size_t size) { return std::malloc(size); };
  table_.free = [](void*, void* block) { std::free(block); };
  table_.realloc = [](void* self, void* block, size_t size) {
    static_cast<ResizeLog*>(self)->sizes.insert(size);
    return std::realloc(block, size);
  };
  heapSetAllocator(nullptr);
  heapSetAllocator(&table_);
}

ResizeLog::~ResizeLog() {
  heapSetAllocator(nullptr);
  heapSetAllocator(previous_);
}

}  // namespace vrn::test
