#include "core/collections/bloom.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/util/murmur3.h"

namespace vrn {
namespace {

TEST(Bloom, IsSizedFromTheExpectedKeys) {
  const ZarnBloom filter(100, 4);
  EXPECT_EQ(filter.n(), 101U);
  EXPECT_EQ(filter.m(), 146U);
  EXPECT_EQ(filter.bytes(), 73U);
  const ZarnBloom empty(100, 0);
  EXPECT_EQ(empty.n() + empty.m() + empty.bytes(), 0U);
}

TEST(Bloom, ProbesLieWhereStoredFiltersExpectThem) {
  // Stored filters fix the probes: hashes under the seeds 42 and 7560, summed in 64 bits, partition i from bit i x m.
  ZarnBloom filter(100, 4);
  const std::string key = "state 17";
  filter.add(key.data(), key.size());
  const uint64_t h1 = zarn_murmur3_32(key.data(), key.size(), 42);
  const uint64_t h2 = zarn_murmur3_32(key.data(), key.size(), 7560);
  std::set<uint64_t> expected;
  bool beyondThirtyTwoBits = false;
  for (uint64_t i = 0; i < 4; ++i) {
    expected.insert((h1 + i * h2) % filter.m() + i * filter.m());
    beyondThirtyTwoBits = beyondThirtyTwoBits || h1 + i * h2 > UINT32_MAX;
  }
  ASSERT_TRUE(beyondThirtyTwoBits);  // Else a sum that wraps would give the same bits.
  std::set<uint64_t> set;
  for (uint64_t bit = 0; bit < 8 * filter.bytes(); ++bit) {
    if ((filter.bits()[bit / 8] >> (bit % 8)) & 1) set.insert(bit);
  }
  EXPECT_EQ(set, expected);
}

TEST(Bloom, AddedKeysAlwaysTestTrueAndOthersRarely) {
  ZarnBloom filter(1000, 5);
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "key" + std::to_string(i);
    filter.add(key.data(), key.size());
  }
  int falsePositives = 0;
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "key" + std::to_string(i);
    ASSERT_TRUE(filter.test(key.data(), key.size()));
    const std::string other = "other" + std::to_string(i);
    falsePositives += filter.test(other.data(), other.size()) ? 1 : 0;
  }
  // One bit in two is set in each partition, so about 1 in 32 passes.
  EXPECT_LT(falsePositives, 80);
}

TEST(Bloom, WithoutPartitionsEveryKeyPasses) {
  ZarnBloom filter(10, 0);
  filter.add("a", 1);
  EXPECT_TRUE(filter.test("anything", 8));
  EXPECT_TRUE(filter.bits().empty());
}

TEST(Bloom, StoredSizesMustKeepEveryProbeInside) {
  EXPECT_TRUE(ZarnBloom::fits(0, 0, 0));
  EXPECT_TRUE(ZarnBloom::fits(4, 146, 73));
  EXPECT_FALSE(ZarnBloom::fits(4, 146, 72));
  EXPECT_FALSE(ZarnBloom::fits(4, 0, 73));
  EXPECT_FALSE(ZarnBloom::fits(uint64_t{1} << 40, uint64_t{1} << 40, 1));
}

}  // namespace
}  // namespace vrn
