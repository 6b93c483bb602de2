/*
 * Checks a bit vector's rank and select answers, its access by whole words and its stream form.
 * Most tests fill a vector from a list of bits and compare it with a running count. Positions
 * start at 0, but select answers one past the position found, which leaves 0 as the answer for the
 * zeroth one. Bits are set first, then build() runs, and only then are rank and select asked.
 */
#include "zarn/loud/bitvec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "zarn/base/stored_forms.h"

namespace vrn {
namespace {

ZarnBitvec vectorOf(const std::vector<bool>& bits) {
  ZarnBitvec v(bits.size());
  for (size_t p = 0; p < bits.size(); ++p) {
    if (bits[p]) v.set(p);
  }
  v.build();
  return v;
}

// Rank and select against plain counts, at every position and for every one and zero.
void expectPlainCounts(const ZarnBitvec& v, const std::vector<bool>& bits) {
  uint64_t ones = 0;
  for (uint64_t p = 0; p <= bits.size(); ++p) {
    ASSERT_EQ(v.rank1(p), ones) << p;
    ASSERT_EQ(v.rank0(p), p - ones) << p;
    // The loop runs one step past the last bit to check the ranks of the whole vector; bits[p]
    // must not be read there.
    if (p == bits.size()) break;
    if (bits[p]) {
      ++ones;
      ASSERT_EQ(v.select1(ones), p + 1) << ones;
    } else {
      // p + 1 - ones counts the zeros up to and including p: for bits 1, 0 at p = 1 it is 1, and
      // select0(1) is 2.
      ASSERT_EQ(v.select0(p + 1 - ones), p + 1) << p;
    }
  }
  EXPECT_EQ(v.select1(ones + 1), v.bits() + 1);  // There is no such one.
}

TEST(Bitvec, TheWorkedExample) {
  const ZarnBitvec v = vectorOf({1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 1, 0});
  EXPECT_EQ(v.rank1(2), 1U);
  EXPECT_EQ(v.rank1(4), 2U);
  EXPECT_EQ(v.rank0(9), 3U);
  EXPECT_EQ(v.select1(3), 5U);
  EXPECT_EQ(v.select0(2), 4U);
  EXPECT_EQ(v.select1(0), 0U);
  uint64_t first = 0;
  uint64_t second = 0;
  // Zero 1 lies at position 1, so first is 2; the returned 4 is zero 2, at position 3.
  EXPECT_EQ(v.select0Pair(1, first, second), 4U);
  EXPECT_EQ(first, 2U);
}

TEST(Bitvec, AgreesWithPlainCountsOnDenseAndSparseVectorsOfManyBlocks) {
  // Densities that put far more and far fewer than 8192 ones in a stretch of samples.
  for (const double density : {0.999, 0.9, 0.5, 0.03, 0.0005}) {
    std::mt19937 random(static_cast<uint32_t>(density * 1000));
    std::bernoulli_distribution coin(density);
    std::vector<bool> bits(70000 + random() % 3000);
    // The elements of vector<bool> are temporary proxies, which a plain auto& can't bind.
    for (auto&& bit : bits) bit = coin(random);
    expectPlainCounts(vectorOf(bits), bits);
  }
}

TEST(Bitvec, WordEdgesAndExactlyOneSampleOfOnes) {
  std::vector<bool> bits(5 * 64 + 3, false);
  // Both sides of word borders, and 320 in the last word, of which only three bits are used.
  for (const size_t p : {0, 63, 64, 127, 128, 200, 255, 256, 319, 320}) bits[p] = true;
  expectPlainCounts(vectorOf(bits), bits);
  const ZarnBitvec top = vectorOf(std::vector<bool>(8192, true));
  EXPECT_EQ(top.select1(8192), 8192U);
  EXPECT_EQ(top.select1(1), 1U);
  EXPECT_EQ(top.select0(1), 8193U);
}

TEST(Bitvec, WholeWordsStopAtTheCapacity) {
  ZarnBitvec v(2048);
  EXPECT_EQ(v.blocks(), 2U);
  EXPECT_EQ(v.capacity(), 64U);
  EXPECT_EQ(v.setWord(63, 0x8000000000000001), 0);
  EXPECT_EQ(v.setWord(64, 1), static_cast<int32_t>(0xFFFFFFFF));
  int32_t flag = 5;
  EXPECT_EQ(v.getWord(63, flag), 0x8000000000000001U);
  EXPECT_EQ(flag, 0);
  // UINT64_MAX could also be a stored word, so only the flag tells a read past the capacity.
  EXPECT_EQ(v.getWord(64, flag), UINT64_MAX);
  EXPECT_EQ(flag, 1);
  v.build();
  // Bit 0 of a word is its lowest: word 63 starts at position 4032, giving 4033.
  EXPECT_EQ(v.select1(1), 63 * 64 + 1U);
  EXPECT_EQ(v.select1(2), 64 * 64U);
  EXPECT_EQ(zarn_popcount_prefix(0xF000000000000000, 3), 3U);
  // This helper counts from the top bit, from 0: the ones are at 7 and 63.
  EXPECT_EQ(zarn_select_in_word_naive(0x0100000000000001, 2), 63U);
  EXPECT_EQ(zarn_select_in_word_naive(1, 2), 0xFFFFFFFFU);
  char text[17];
  EXPECT_EQ(zarn_bitvec_word_hex(text, v, 63), 16U);
  EXPECT_STREQ(text, "8000000000000001");
  v.setWord(0, 0xab);
  zarn_bitvec_word_hex(text, v, 0);
  EXPECT_STREQ(text, "ab");
  zarn_bitvec_word_hex(text, v, 1);
  EXPECT_STREQ(text, "0");
  zarn_bitvec_word_hex(text, v, 64);
  EXPECT_STREQ(text, "ffffffffffffffff");
}

TEST(Bitvec, StreamFormRoundTripsAndRebuildsItsIndex) {
  std::vector<bool> bits(9000);
  std::mt19937 random(4);
  for (auto&& bit : bits) bit = random() % 3 == 0;
  const ZarnBitvec v = vectorOf(bits);
  const std::string bytes = test::writtenBy([&](ByteStream& s) { return v.write(s); });
  const uint64_t zeros = v.bits() - 1 - v.ones();
  EXPECT_EQ(bytes.size(), 36 + 264 * v.blocks() + 8 * (v.ones() / 8192 + 3) + 8 * (zeros / 8192 + 3));
  const auto read = [](const std::string& form) {
    const RcPtr<ByteStream> stream = streamFromString(form);
    return ZarnBitvec::read(*stream);
  };
  const Owned<ZarnBitvec> back = read(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(test::writtenBy([&](ByteStream& s) { return back->write(s); }), bytes);
  expectPlainCounts(*back, bits);

  std::string later = bytes;
  later[0] = 3;
  EXPECT_FALSE(read(later));
  // A damaged index, in a stream of the first version, is rebuilt from the bits.
  std::string first = bytes;
  first[0] = 1;
  // One 8-byte index entry per block follows the 36 header bytes.
  for (size_t at = 36; at < 36 + 8 * v.blocks(); ++at) first[at] = '\x7f';
  const Owned<ZarnBitvec> rebuilt = read(first);
  ASSERT_TRUE(rebuilt);
  expectPlainCounts(*rebuilt, bits);
  test::forEveryDamage(bytes.substr(0, 600), [](ByteStream& stream) { ZarnBitvec::read(stream); });
}

}  // namespace
}  // namespace vrn
