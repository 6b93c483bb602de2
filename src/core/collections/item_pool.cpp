#include "core/collections/item_pool.h"

#include <cstring>

#include "core/base/fatal.h"

namespace vrn {

Owned<ItemPool> ItemPool::create(uint64_t itemSize, uint64_t itemsPerChunk, uint64_t chunkLimit) {
  constexpr uint64_t kLink = sizeof(char*);
  if (itemSize == 0 || itemsPerChunk == 0 || itemSize > UINT64_MAX - kLink) return nullptr;
  const uint64_t stride = (itemSize + kLink - 1) / kLink * kLink;
  uint64_t firstChunk = 0;
  if (__builtin_mul_overflow(itemsPerChunk + 1 == 0 ? UINT64_MAX : itemsPerChunk + 1, stride, &firstChunk) ||
      firstChunk > PTRDIFF_MAX)
    return nullptr;
  // A search's whole budget may come in one chunk, sized by the model: one that the heap cannot give is refused.
  char* const first = static_cast<char*>(heapTryMalloc(firstChunk));
  if (!first) return nullptr;
  return Owned<ItemPool>(::new (heapMalloc(sizeof(ItemPool)))
                             ItemPool(itemSize, stride, itemsPerChunk, chunkLimit, first));
}

ItemPool::ItemPool(uint64_t itemSize, uint64_t stride, uint64_t itemsPerChunk, uint64_t chunkLimit, char* firstChunk)
    : itemSize_(itemSize), stride_(stride), itemsPerChunk_(itemsPerChunk), chunkLimit_(chunkLimit) {
  chunks_.push_back(firstChunk);
  enterChunk(0);
}

ItemPool::~ItemPool() {
  for (char* chunk : chunks_) heapFree(chunk);
}

char* ItemPool::nextOf(const char* item) {
  char* next = nullptr;
  std::memcpy(&next, item, sizeof next);
  return next;
}

void ItemPool::link(char* item, const char* next) { std::memcpy(item, &next, sizeof next); }

void ItemPool::enterChunk(uint64_t chunk) {
  current_ = chunk;
  freeHead_ = item(chunk, 0);
  freeCount_ = itemsPerChunk_;
  linked_ = 0;
}

void* ItemPool::alloc() {
  // The item linked now has never been handed out. The last of a chunk points at the end, which is never used.
  if (linked_ < itemsPerChunk_) {
    link(item(current_, linked_), item(current_, linked_ + 1));
    ++linked_;
  }
  char* const result = freeHead_;
  if (freeCount_ > 1) {
    --freeCount_;
    freeHead_ = nextOf(result);
    // Given-back items lie anywhere: the next one is fetched while this one is in use.
    __builtin_prefetch(freeHead_, 1);
    return result;
  }
  if (chunkLimit_ != 0 && current_ + 1 >= chunkLimit_) return nullptr;
  // Chunks kept from before a reset come first.
  if (current_ + 1 == chunks_.size()) chunks_.push_back(static_cast<char*>(heapMalloc(itemsPerChunk_ * stride_)));
  enterChunk(current_ + 1);
  return result;
}

void ItemPool::release(void* item) {
  if (!freeHead_) GS_Fatal("Terrible error!");
  link(static_cast<char*>(item), freeHead_);
  freeHead_ = static_cast<char*>(item);
  ++freeCount_;
}

void ItemPool::reset() { enterChunk(0); }

}  // namespace vrn
