/*
 * Checks the table-driven CRC step against reference vectors, chosen inputs and the bitwise
 * version. Each step takes the register and a 16-bit value and returns the new register, so a
 * sequence is computed by feeding each result back in.
 */
#include "core/util/crc.h"

#include <gtest/gtest.h>

#include <vector>

namespace vrn {
namespace {

struct Vector {
  uint32_t start;
  std::vector<uint16_t> values;
  uint32_t crc;
};

// CRC-32 of the values' big-endian byte pairs, continued from the start register, by an outside implementation.
const Vector kVectors[] = {
#include "crc_vectors.inc"
};

TEST(Crc, EqualsTheByteWiseCrc32OfBigEndianPairs) {
  for (const Vector& v : kVectors) {
    uint32_t crc = v.start;
    for (const uint16_t value : v.values) crc = crcUpdate16(crc, value, kCrcPolynomial);
    EXPECT_EQ(crc, v.crc) << "from " << v.start << " over " << v.values.size() << " values";
  }
}

TEST(Crc, FeedsOnlyTheLowSixteenBitsOfAValue) {
  EXPECT_EQ(crcUpdate16(0, 0, 0x12345678), 0u);
  EXPECT_EQ(crcUpdate16(0, 1, kCrcPolynomial), 0xDEADBEEFu);
  EXPECT_EQ(crcUpdate16(0, 0x8000, kCrcPolynomial), 0xDE77CA78u);
  // Bit 16 is set on top of 0x8000 and must make no difference.
  EXPECT_EQ(crcUpdate16(0, 0x18000, kCrcPolynomial), 0xDE77CA78u);
  EXPECT_EQ(crcUpdate16(crcUpdate16(crcUpdate16(0, 97, kCrcPolynomial), 98, kCrcPolynomial), 99, kCrcPolynomial),
            0xE0A343F8u);
  EXPECT_EQ(crcUpdate16(0, 1, 0x04C11DB7), 0x04C11DB7u);  // The polynomial is the caller's.
}

TEST(Crc, TheTableGivesWhatTheBitsGive) {
  uint32_t table = 0x12345678;
  uint32_t bits = table;
  for (uint32_t i = 0; i < 100000; ++i) {
    // The multiplication wraps and spreads the bits, so the values also carry upper halves that
    // both versions have to ignore. Both registers run on, so one wrong step would spoil all later
    // ones.
    const uint32_t value = i * 2654435761u;
    table = crcUpdate16(table, value, kCrcPolynomial);
    bits = crcUpdate16Bitwise(bits, value, kCrcPolynomial);
    ASSERT_EQ(table, bits) << i;
  }
}

}  // namespace
}  // namespace vrn
