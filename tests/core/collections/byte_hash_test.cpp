#include "core/collections/byte_hash.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "support/counting_heap.h"

namespace vrn {
namespace {

using std::string_literals::operator""s;

TEST(ByteHash, HashesLikeThePublishedOneAtATimeHashWithBytesSigned) {
  // The published 32-bit values, for text whose bytes have no sign to lose.
  EXPECT_EQ(oneAtATimeHash<uint32_t>("a"), 0xca2e9442U);
  EXPECT_EQ(oneAtATimeHash<uint32_t>("The quick brown fox jumps over the lazy dog"), 0x519e91f5U);
  // A byte above 0x7F counts as negative: as if the byte were 0xE9 - 0x100 added in full width.
  uint64_t expected = static_cast<uint64_t>(-0x17) * 1025;
  expected ^= expected >> 6;
  expected *= 9;
  expected ^= expected >> 11;
  expected *= 32769;
  EXPECT_EQ(zarn_string_hash("\xE9", 1), expected);
  EXPECT_NE(oneAtATimeHash<uint32_t>("\xE9"), static_cast<uint32_t>(expected));
  EXPECT_EQ(zarn_string_hash_seeded(0, "ab", 2), zarn_string_hash("ab", 2));
  EXPECT_NE(zarn_string_hash_seeded(1, "ab", 2), zarn_string_hash("ab", 2));
}

TEST(ByteHash, SizesItsBucketsByEachTablesRule) {
  const std::tuple<uint64_t, uint64_t, uint64_t, uint64_t> cases[] = {
      // expected, uhash, u64hash (and the other growing tables), dhash
      {0, 16, 1024, 1}, {9, 16, 1024, 9}, {10, 14, 13, 10}, {100, 135, 135, 100}, {1000, 1351, 1351, 1000},
  };
  for (const auto& [expected, small, large, exact] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(uhash(expected).bucketCount(), small);
    EXPECT_EQ(u64hash(expected).bucketCount(), large);
    EXPECT_EQ(zarn_strmap(expected).bucketCount(), large);
    EXPECT_EQ(v32hash(expected).bucketCount(), large);
    EXPECT_EQ(zarn_keyhash(expected).bucketCount(), large);
    EXPECT_EQ(dhash(expected).bucketCount(), exact);
  }
}

TEST(ByteHash, GrowsWhenTheLoadBeforeAnInsertIsAboveThreeQuarters) {
  uhash small;
  for (int key = 0; key < 13; ++key) small.insert(std::to_string(key), key);
  EXPECT_EQ(small.bucketCount(), 16U);  // 12 / 16 is not above the limit.
  small.insert("0", 7);                 // The test runs before the key is looked at.
  EXPECT_EQ(small.bucketCount(), 28U);  // Sized for trunc(14 x 1.5) = 21 entries.
  EXPECT_EQ(small.size(), 13U);

  zarn_strmap large;
  for (int key = 0; key < 769; ++key) large.insert(std::to_string(key), key);
  EXPECT_EQ(large.bucketCount(), 1024U);
  large.insert("769", 769);
  EXPECT_EQ(large.bucketCount(), 1560U);  // Sized for 1155 entries.
  for (int key = 0; key < 770; ++key) ASSERT_EQ(large.find(std::to_string(key)), static_cast<uint64_t>(key));

  dhash fixed(2);
  for (int key = 0; key < 100; ++key) fixed.insert(std::to_string(key), key);
  EXPECT_EQ(fixed.bucketCount(), 2U);
  EXPECT_EQ(fixed.find("99"), 99);
}

TEST(ByteHash, AnswersEachTablesOwnValueForAMissingKey) {
  EXPECT_EQ(uhash().find("x"), 0xFFFFFFFFU);
  EXPECT_EQ(u64hash().find("x"), UINT64_MAX);
  EXPECT_EQ(zarn_keyhash().find("x"), UINTPTR_MAX);
  EXPECT_EQ(zarn_strmap().find("x"), 0U);
  EXPECT_EQ(v32hash().find("x"), -1);
  dhash table(4);
  EXPECT_EQ(table.find("x"), -1);
  EXPECT_EQ(table.lookup("x"), nullptr);
  table.insert("x", -1);
  ASSERT_NE(table.lookup("x"), nullptr);  // A stored -1 is told apart by the lookup.
  EXPECT_EQ(*table.lookup("x"), -1);
}

TEST(ByteHash, OrdersABucketShorterKeysFirstThenByUnsignedBytes) {
  dhash table(1);
  for (const std::string& key : {"ab"s, "b"s, "\x80"s, "a\0b"s, ""s, "a"s, "aa"s}) table.insert(key, 1);
  std::vector<std::string> order;
  table.forEach([&](const dhash::Entry& entry) { order.emplace_back(entry.key()); });
  EXPECT_EQ(order, (std::vector<std::string>{""s, "a"s, "b"s, "\x80"s, "aa"s, "ab"s, "a\0b"s}));
}

// Random operations against std::map, over keys that share buckets, hold NUL and high bytes, or are empty. The walk
// must visit each bucket in turn, every key in its own bucket, sorted within it.
template <typename Table>
void compareWithStdMap(uint64_t expected) {
  Table table(expected);
  std::map<std::string, typename Table::Value> model;
  std::mt19937 random(11);
  const auto randomKey = [&] {
    std::string key(random() % 4, '\0');
    for (char& byte : key) byte = "ab\0\x80\xFF"[random() % 5];
    return key;
  };
  for (int step = 0; step < 4000; ++step) {
    const std::string key = randomKey();
    const auto value = static_cast<typename Table::Value>(random() % 1000);
    switch (random() % 3) {
      case 0:
        table.insert(key, value);
        model[key] = value;
        break;
      case 1:
        ASSERT_EQ(table.remove(key), model.erase(key) == 1);
        break;
      default:
        ASSERT_EQ(table.find(key), model.contains(key) ? model[key] : Table::kMissing);
    }
    ASSERT_EQ(table.size(), model.size());
  }
  uint64_t lastBucket = 0;
  std::string lastKey;
  size_t seen = 0;
  table.forEach([&](const typename Table::Entry& entry) {
    const std::string key(entry.key());
    const uint64_t bucket = oneAtATimeHash<typename Table::HashWord>(key) % table.bucketCount();
    ASSERT_GE(bucket, lastBucket);
    if (bucket == lastBucket && seen > 0) {
      ASSERT_TRUE(lastKey.size() < key.size() || (lastKey.size() == key.size() && lastKey < key));
    }
    ASSERT_EQ(model.at(key), entry.value);
    lastBucket = bucket;
    lastKey = key;
    ++seen;
  });
  EXPECT_EQ(seen, model.size());
}

TEST(ByteHash, AgreesWithAnOrderedMapUnderRandomOperations) {
  test::CountingHeap heap;
  compareWithStdMap<uhash>(0);
  compareWithStdMap<u64hash>(0);
  compareWithStdMap<dhash>(3);
  compareWithStdMap<zarn_keyhash>(0);
  compareWithStdMap<zarn_strmap>(0);
  compareWithStdMap<v32hash>(0);
}

TEST(ByteHash, ReplacesAValueInPlaceWithoutANewEntry) {
  uhash table;
  *table.insert("k", 1) += 10;  // The address reaches the stored value.
  EXPECT_EQ(table.find("k"), 11U);
  table.insert("k", 5);
  EXPECT_EQ(table.size(), 1U);
  EXPECT_EQ(table.find("k"), 5U);
  zarn_uhash_insert_float(table, "f", 1.5F);
  EXPECT_EQ(table.find("f"), 0x3FC00000U);
}

TEST(ByteHash, ListsTheEmptyKeyOnlyWhereTheTableDoes) {
  const auto listed = [](auto table) {
    table.insert("", 1);
    table.insert("x", 2);
    const auto keys = table.keys();
    return std::vector<std::string>(keys.begin(), keys.end());
  };
  EXPECT_EQ(listed(zarn_strmap()), (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(listed(uhash()).size(), 2U);
  EXPECT_EQ(listed(v32hash()), (std::vector<std::string>{"x"}));
  EXPECT_EQ(listed(zarn_keyhash()), (std::vector<std::string>{"x"}));
}

TEST(ByteHash, CountsItsSizesAsTheStoredLayoutDid) {
  uhash copied(0);
  copied.insert("abc", 1);
  copied.insert("de", 2);
  EXPECT_EQ(copied.memorySize(), 32 + 8 * 16 + 2 * 32 + 5U);
  EXPECT_EQ(copied.keyBytes(), 5U);
  const uint64_t buckets = zarn_string_hash("abc", 3) % 16 == zarn_string_hash("de", 2) % 16 ? 1 : 2;
  EXPECT_EQ(copied.imageSize(), 16 + 8 * 16 + 8 * buckets + 16 + 3 + 16 + 2);

  const char text[] = "abc";
  uhash borrowed(0, KeyOwnership::Borrowed);
  borrowed.insert(text, 1);
  EXPECT_EQ(borrowed.memorySize(), 32 + 8 * 16 + 32U);
  borrowed.forEach([&](const uhash::Entry& entry) { EXPECT_EQ(entry.bytes, text); });

  v32hash words(0);
  words.insert("abc", 1);
  EXPECT_EQ(words.memorySize(), 24 + 8 * 1024 + 32 + 3U);
  EXPECT_EQ(words.imageSize(), 16 + 8 * 1024 + 8 + 12 + 3U);
  words.remove("abc");  // The emptied bucket still counts.
  EXPECT_EQ(words.imageSize(), 16 + 8 * 1024 + 8U);
  words.clear();
  EXPECT_EQ(words.imageSize(), 16U);
  EXPECT_EQ(words.memorySize(), 24U);
}

TEST(ByteHash, SetsUpExactBucketsOrRefusesNone) {
  zarn_keyhash table;
  table.insert("gone", 1);
  EXPECT_TRUE(table.initBuckets(3).ok());
  EXPECT_EQ(table.bucketCount(), 3U);
  EXPECT_EQ(table.size(), 0U);
  v32hash none;
  EXPECT_EQ(zarnCode(none.initBuckets(0)), 0x05000000U);
  EXPECT_EQ(none.bucketCount(), 0U);
  EXPECT_EQ(none.find("a"), -1);
  EXPECT_FALSE(none.remove("a"));
  none.insert("a", 4);  // A table without buckets gets them at its first insert.
  EXPECT_EQ(none.find("a"), 4);
  dhash fixed;
  EXPECT_TRUE(fixed.initBuckets(0).ok());
  EXPECT_EQ(fixed.bucketCount(), 1U);
}

TEST(ByteHash, FreesEveryKeyItCopied) {
  test::CountingHeap heap;
  {
    u64hash table;
    for (int key = 0; key < 3000; ++key) table.insert(std::string(key % 50, 'k') + std::to_string(key), key);
    for (int key = 0; key < 3000; key += 2) table.remove(std::string(key % 50, 'k') + std::to_string(key));
    u64hash moved = std::move(table);
    table = std::move(moved);
    EXPECT_EQ(table.size(), 1500U);
  }
  EXPECT_EQ(heap.liveBlocks(), 0U);
}

// Where memory runs out part way through an insert, whether for the copy of the key, a bucket's growth or the whole
// table's, the table is as it was: every key it held is still found, and nothing of the refused insert is left.
TEST(ByteHash, AnInsertRefusedForMemoryLeavesTheTableAsItWas) {
  test::CountingHeap heap;
  const auto key = [](int n) { return std::string(n % 40, 'k') + std::to_string(n); };
  {
    uhash table;
    int held = 0;
    for (size_t room = 0; room < 60000; room += 700) {
      heap.refuseBeyond(heap.liveBytes() + room);
      try {
        const HeapFailureScope scope;
        for (;; ++held) table.insert(key(held), static_cast<uint64_t>(held));
      } catch (const HeapExhaustedError&) {
      }
      heap.refuseBeyond(std::nullopt);
      ASSERT_EQ(table.size(), static_cast<uint64_t>(held));
      for (int n = 0; n < held; ++n) ASSERT_EQ(table.find(key(n)), static_cast<uint64_t>(n));
      EXPECT_EQ(table.find(key(held)), byte_hash::UhashTraits::kMissing);
    }
    EXPECT_GT(held, 500);
  }
  EXPECT_EQ(heap.liveBlocks(), 0U);
}

}  // namespace
}  // namespace vrn
