#include "core/collections/bloom.h"

#include <gtest/gtest.h>

#include <string>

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
