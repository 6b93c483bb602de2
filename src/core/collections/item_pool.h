// A pool of items of one size, carved from chunks of many, for objects made and dropped by the thousand in a search.
//
// Taking or giving back an item moves a pointer or two. A free item holds the address of the next in its first 8
// bytes; a new chunk is not walked to link its items, but linked one item ahead of use. The pool may be limited to a
// number of chunks, and then holds its last free item back: with a limit of L chunks of n items, at most L x n - 1
// items are in use at once. A reset makes every item free again and hands the chunks out again in order.
#pragma once

#include <cstdint>

#include "core/base/memory.h"

namespace vrn {

class ItemPool {
 public:
  // None when the item size or the items per chunk are 0, or the first chunk cannot be had. `chunkLimit` 0 is no
  // limit.
  static Owned<ItemPool> create(uint64_t itemSize, uint64_t itemsPerChunk, uint64_t chunkLimit);

  ~ItemPool();
  ItemPool(const ItemPool&) = delete;
  ItemPool& operator=(const ItemPool&) = delete;

  // An item of at least the item size, aligned to 8 bytes; null at the chunk limit.
  void* alloc();
  // Whether alloc would give an item now.
  bool canAlloc() const { return freeCount_ > 1 || chunkLimit_ == 0 || current_ + 1 < chunkLimit_; }
  // Gives back an item of this pool, which the next alloc hands out first.
  void release(void* item);
  // Every item is free again; items handed out before must not be used after.
  void reset();

  // The memory held: chunks made, at the asked item size.
  uint64_t bytes() const { return chunks_.size() * itemsPerChunk_ * itemSize_; }
  uint64_t used() const { return (current_ + 1) * itemsPerChunk_ - freeCount_; }
  uint64_t chunkCount() const { return chunks_.size(); }

 private:
  // Takes over the first chunk, of itemsPerChunk + 1 items.
  ItemPool(uint64_t itemSize, uint64_t stride, uint64_t itemsPerChunk, uint64_t chunkLimit, char* firstChunk);

  char* item(uint64_t chunk, uint64_t index) const { return chunks_[chunk] + index * stride_; }
  static char* nextOf(const char* item);
  static void link(char* item, const char* next);
  void enterChunk(uint64_t chunk);

  const uint64_t itemSize_;
  const uint64_t stride_;  // At least 8, to hold the link, and a multiple of it.
  const uint64_t itemsPerChunk_;
  const uint64_t chunkLimit_;
  Vector<char*> chunks_;  // The first has room for one item more than the others.
  uint64_t current_ = 0;  // The chunk being linked into the free list.
  char* freeHead_ = nullptr;
  uint64_t freeCount_ = 0;  // Counting the items of the current chunk not yet linked.
  uint64_t linked_ = 0;     // Items of the current chunk linked so far.
};

using zarn_pool = ItemPool;

}  // namespace vrn
