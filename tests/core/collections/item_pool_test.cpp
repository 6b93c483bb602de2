#include "core/collections/item_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "support/counting_heap.h"

namespace vrn {
namespace {

TEST(ItemPool, HoldsTheLastItemBackAtItsLimit) {
  const Owned<ItemPool> limited = ItemPool::create(16, 3, 1);
  EXPECT_NE(limited->alloc(), nullptr);
  void* second = limited->alloc();
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(limited->alloc(), nullptr);
  EXPECT_EQ(limited->used(), 2U);
  limited->release(second);
  EXPECT_EQ(limited->alloc(), second);

  const Owned<ItemPool> open = ItemPool::create(16, 3, 0);
  for (int item = 0; item < 3; ++item) EXPECT_NE(open->alloc(), nullptr);
  EXPECT_EQ(open->chunkCount(), 2U);
  EXPECT_EQ(open->bytes(), 2 * 3 * 16U);
  EXPECT_EQ(open->used(), 3U);
}

TEST(ItemPool, HandsOutTheLatestReleaseFirst) {
  const Owned<ItemPool> pool = ItemPool::create(24, 4, 0);
  void* a = pool->alloc();
  void* b = pool->alloc();
  pool->release(a);
  pool->release(b);
  EXPECT_EQ(pool->alloc(), b);
  EXPECT_EQ(pool->alloc(), a);
  EXPECT_EQ(pool->used(), 2U);
}

// Items that are written in full while in use, whatever their size, never overlap and never lose a free link.
TEST(ItemPool, KeepsItemsApartWhateverTheirSize) {
  for (const uint64_t size : {1U, 3U, 8U, 12U}) {
    SCOPED_TRACE(size);
    const Owned<ItemPool> pool = ItemPool::create(size, 5, 0);
    std::vector<unsigned char*> items;
    for (int round = 0; round < 3; ++round) {
      for (int item = 0; item < 12; ++item) {
        auto* taken = static_cast<unsigned char*>(pool->alloc());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(taken) % 8, 0U);
        std::memset(taken, 0xA5, size);
        items.push_back(taken);
      }
      EXPECT_EQ(std::set<unsigned char*>(items.begin(), items.end()).size(), items.size());
      for (size_t item = 0; item < items.size(); item += 2) pool->release(items[item]);
      std::erase_if(items, [&, index = size_t{0}](unsigned char*) mutable { return index++ % 2 == 0; });
    }
    EXPECT_EQ(pool->used(), items.size());
    EXPECT_EQ(pool->bytes(), pool->chunkCount() * 5 * size);
  }
}

TEST(ItemPool, ResetHandsTheKeptChunksOutAgain) {
  test::CountingHeap heap;
  const Owned<ItemPool> pool = ItemPool::create(8, 3, 0);
  std::vector<void*> first;
  for (int item = 0; item < 5; ++item) first.push_back(pool->alloc());
  EXPECT_EQ(pool->chunkCount(), 2U);
  for (int round = 0; round < 10; ++round) {
    pool->reset();
    EXPECT_EQ(pool->used(), 0U);
    for (int item = 0; item < 5; ++item) EXPECT_EQ(pool->alloc(), first[item]);
  }
  EXPECT_EQ(pool->chunkCount(), 2U);

  // A limit counts the chunks in use since the reset.
  const Owned<ItemPool> limited = ItemPool::create(8, 2, 2);
  for (int item = 0; item < 3; ++item) EXPECT_NE(limited->alloc(), nullptr);
  EXPECT_EQ(limited->alloc(), nullptr);
  limited->reset();
  for (int item = 0; item < 3; ++item) EXPECT_NE(limited->alloc(), nullptr);
  EXPECT_EQ(limited->alloc(), nullptr);
}

TEST(ItemPool, RefusesSizesOfNothingOrBeyondMemory) {
  EXPECT_EQ(ItemPool::create(0, 3, 0), nullptr);
  EXPECT_EQ(ItemPool::create(8, 0, 0), nullptr);
  EXPECT_EQ(ItemPool::create(UINT64_MAX, 1, 0), nullptr);
  EXPECT_EQ(ItemPool::create(1ULL << 32, 1ULL << 32, 0), nullptr);
  EXPECT_EQ(ItemPool::create(8, UINT64_MAX, 0), nullptr);
  // Addressable, but more than any machine has: the heap refuses it, and so does the pool, instead of ending.
  EXPECT_EQ(ItemPool::create(8, 1ULL << 55, 1), nullptr);
}

}  // namespace
}  // namespace vrn
