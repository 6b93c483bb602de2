#include "core/collections/int_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "support/counting_heap.h"
#include "support/paths.h"

namespace vrn {
namespace {

template <typename Word>
ZarnCode put(IntHash<Word>& map, std::type_identity_t<Word> key, std::type_identity_t<Word> value) {
  size_t slot = 0;
  map.find(key, slot);
  return zarnCode(map.insert(key, value, slot));
}

// Few keys in a small table, so that clusters wrap around the end and are erased from.
template <typename Word>
void compareWithStdMap(IntHash<Word> map, int keyShift) {
  std::map<Word, Word> model;
  std::mt19937 random(7);
  for (Word step = 0; step < 20000; ++step) {
    const Word key = static_cast<Word>(random() % 45) << keyShift;
    size_t slot = 0;
    const Word found = map.find(key, slot);
    ASSERT_EQ(found, model.contains(key) ? model[key] : map.kNone);
    if (step % 5000 == 4999) {
      map.clear();
      model.clear();
    } else if (found != map.kNone && random() % 3 == 0) {
      map.erase(slot);
      model.erase(key);
    } else if (!failed(map.insert(key, step, slot))) {
      model[key] = step;
    }
    ASSERT_EQ(map.size(), model.size());
  }
}

TEST(IntHash, AgreesWithAnOrderedMapUnderRandomOperations) {
  test::CountingHeap heap;
  compareWithStdMap(new_i32hash(0), 0);
  compareWithStdMap(new_i32hash_fixed(37 * 8), 20);
  compareWithStdMap(new_i64hash(3), 32);
}

TEST(IntHash, DoublesWhenMoreThanThreeQuartersFull) {
  i64hash map = new_i64hash(0);
  for (int64_t count = 1; count <= 25; ++count) {
    ASSERT_EQ(put(map, count, 0), kZarnOk);
    EXPECT_EQ(map.capacity(), count <= 12 ? 16U : count <= 24 ? 32U : 64U);
  }
}

TEST(IntHash, AFixedMapAtItsLimitRefusesNewKeysAndReplacements) {
  i64hash map = new_i64hash_fixed(100);
  for (int key = 0; key < 4; ++key) ASSERT_EQ(put(map, key, 10), kZarnOk);
  EXPECT_EQ(map.bytes(), 96U);
  EXPECT_EQ(put(map, 4, 11), 0x05000010U);
  EXPECT_EQ(put(map, 0, 11), 0x05000010U);
  size_t slot = 0;
  EXPECT_EQ(map.find(0, slot), 10);
  EXPECT_EQ(map.size(), 4U);

  i32hash none = new_i32hash_fixed(7);
  EXPECT_EQ(put(none, 1, 1), zarnCode(kIntHashFull));
}

// A budget no entries need costs nothing; the map doubles toward it and is full where a map of its size would be.
TEST(IntHash, AFixedMapTakesItsBudgetOnlyAsItFills) {
  EXPECT_EQ(new_i64hash_fixed(size_t{1} << 40).bytes(), 0U);
  i32hash map = new_i32hash_fixed(37 * 8);
  int accepted = 0;
  for (uint32_t key = 0; key < 40 && put(map, key, key) == kZarnOk; ++key) {
    ++accepted;
    EXPECT_EQ(map.capacity(), accepted <= 12 ? 16U : accepted <= 24 ? 32U : 37U);
  }
  EXPECT_EQ(accepted, 27);  // 28 would fill 37 slots beyond three quarters.
  for (uint32_t key = 0; key < 27; ++key) {
    size_t slot = 0;
    EXPECT_EQ(map.find(key, slot), key);
  }
}

TEST(IntHash, EntriesLieAtTheirHashAndPrintInSlotOrder) {
  i64hash map = new_i64hash(1000);
  put(map, 1, -2);
  put(map, int64_t{1} << 32 | 1, 5);
  EXPECT_EQ(map.slot(460)->key, 1);
  EXPECT_EQ(map.slot(512)->value, 5);
  EXPECT_FALSE(map.slot(1000));

  test::TempDir directory;
  std::FILE* file = std::fopen((directory / "map").c_str(), "w");
  map.print(file);
  std::fclose(file);
  EXPECT_EQ(test::readFile(directory / "map"), "1 18446744073709551614\n4294967297 5\n");
}

}  // namespace
}  // namespace vrn
