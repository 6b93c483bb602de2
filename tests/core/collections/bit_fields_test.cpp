/*
 * Checks the functions that pack fields of 0 to 32 bits into an array of 32-bit words, by
 * comparing them with a plain vector of bools. Bit 0 is the lowest bit of the first word, and a
 * field may cross into the next word. Putting, getting, copying and widening must each leave the
 * bits around their target alone.
 */
#include "core/collections/bit_fields.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vrn {
namespace {

// The model: one bool per bit.
uint32_t modelGet(const std::vector<bool>& bits, uint64_t offset, uint32_t width) {
  uint32_t value = 0;
  // The first bit of a field is its lowest.
  for (uint32_t j = 0; j < width; ++j) value |= uint32_t{bits[offset + j]} << j;
  return value;
}

TEST(BitFields, AgreeWithABitVectorAtEveryOffsetAndWidth) {
  constexpr uint64_t kBits = 32 * 40;
  std::vector<uint32_t> words(kBits / 32 + 1, 0);
  std::vector<bool> model(kBits, false);
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    const uint32_t width = 1 + random() % 32;
    const uint64_t offset = random() % (kBits - width);
    // Shifting a 32-bit value by 32 is undefined, so the full width needs no mask and gets its own
    // branch.
    const uint32_t value = width == 32 ? random() : random() & ((1U << width) - 1);
    zarn_bits_put(words.data(), value, offset, width);
    for (uint32_t j = 0; j < width; ++j) model[offset + j] = ((value >> j) & 1) != 0;
    // The probe is independent of the field just written, so it also catches damage to neighbours.
    // Its width may be 0, which reads as 0.
    const uint64_t probe = random() % (kBits - 32);
    const uint32_t probeWidth = random() % 33;
    ASSERT_EQ(zarn_bits_get(words.data(), probe, probeWidth), modelGet(model, probe, probeWidth));
    ASSERT_EQ(zarn_bits_read(words.data(), offset, width), value);
  }
}

TEST(BitFields, AFieldAcrossTwoWordsAndAWholeWord) {
  uint32_t words[3] = {0xFFFFFFFF, 0xFFFFFFFF, 0};
  // 0x15 is 10101 in binary. Its low two bits, 01, fill bits 30 and 31 of the first word, and the
  // remaining 101 goes to the bottom of the second.
  zarn_bits_put(words, 0x15, 30, 5);
  EXPECT_EQ(words[0] >> 30, 0x1U);
  EXPECT_EQ(words[1] & 7, 0x5U);
  EXPECT_EQ(words[1] >> 3, 0xFFFFFFFF >> 3);  // Its neighbours stay.
  EXPECT_EQ(zarn_bits_get(words, 30, 5), 0x15U);
  EXPECT_EQ(zarn_bits_read(words, 30, 5), 0x15U);
  EXPECT_EQ(zarn_bits_get(words, 0, 32), words[0]);
  EXPECT_EQ(zarn_bits_get(words, 7, 0), 0U);
}

TEST(BitFields, CopyMovesAnyRangeBetweenUnalignedOffsets) {
  std::mt19937 random(8);
  std::vector<uint32_t> source(20);
  for (uint32_t& word : source) word = random();
  // The ranges cover an empty copy, one shorter than a word, one of whole aligned words, and two
  // long ones whose source and destination are aligned differently.
  for (const auto& [from, to, count] : {std::tuple{3, 70, 0}, std::tuple{3, 70, 31}, std::tuple{0, 0, 64},
                                        std::tuple{17, 5, 200}, std::tuple{31, 33, 97}}) {
    // The fill pattern makes any write outside the range visible.
    std::vector<uint32_t> destination(20, 0xA5A5A5A5);
    const std::vector<uint32_t> before = destination;
    zarn_bits_copy(destination.data(), to, source.data(), from, count);
    for (uint64_t bit = 0; bit < 600; ++bit) {
      const bool inside = bit >= static_cast<uint64_t>(to) && bit < static_cast<uint64_t>(to + count);
      const uint32_t expected =
          inside ? zarn_bits_get(source.data(), from + bit - to, 1) : zarn_bits_get(before.data(), bit, 1);
      ASSERT_EQ(zarn_bits_get(destination.data(), bit, 1), expected) << from << " " << to << " " << count << " " << bit;
    }
  }
}

TEST(BitFields, WideningAFieldKeepsEveryOtherBitOfEveryRecord) {
  // Records whose leading part is longer than a word, so that all of it must move.
  struct Layout {
    uint32_t leading;
    uint32_t oldWidth;
    uint32_t newWidth;
    uint32_t trailing;
  };
  // For the first layout records grow from 13 to 15 bits, so the field of record 1 moves from bit
  // 17 to bit 19. The third widens to a whole word, and the last starts from width 0, which
  // inserts a new field.
  for (const Layout layout : {Layout{4, 4, 6, 5}, Layout{40, 3, 9, 70}, Layout{0, 1, 32, 0}, Layout{33, 0, 2, 1}}) {
    const uint32_t recordBits = layout.leading + layout.oldWidth + layout.trailing;
    constexpr uint64_t kRecords = 57;
    std::mt19937 random(layout.leading);
    std::vector<bool> model(kRecords * recordBits);
    for (auto&& bit : model) bit = (random() & 1) != 0;
    Vector<uint32_t> words(kRecords * recordBits / 32 + 2, 0);
    for (uint64_t bit = 0; bit < model.size(); ++bit) zarn_bits_put(words.data(), model[bit] ? 1 : 0, bit, 1);

    // The answer 0 means success. The words are sized for the old records, so the call must
    // enlarge the vector itself: the third layout goes from 57 bits to 57 x 32.
    ASSERT_EQ(zarn_bits_repack(words, recordBits, kRecords, layout.leading, layout.oldWidth, layout.newWidth), 0U);
    const uint32_t newBits = recordBits + layout.newWidth - layout.oldWidth;
    for (uint64_t i = 0; i < kRecords; ++i) {
      for (uint32_t j = 0; j < layout.leading; ++j) {
        ASSERT_EQ(zarn_bits_get(words.data(), i * newBits + j, 1), model[i * recordBits + j] ? 1U : 0U);
      }
      // The model supplies just the old width, so the bits gained at the top of the field must
      // read as zero.
      ASSERT_EQ(zarn_bits_get(words.data(), i * newBits + layout.leading, layout.newWidth),
                modelGet(model, i * recordBits + layout.leading, layout.oldWidth));
      // Trailing bits move by the gain of their own record plus that of every record before it.
      for (uint32_t j = 0; j < layout.trailing; ++j) {
        ASSERT_EQ(zarn_bits_get(words.data(), i * newBits + layout.leading + layout.newWidth + j, 1),
                  model[i * recordBits + layout.leading + layout.oldWidth + j] ? 1U : 0U);
      }
    }
  }
}

}  // namespace
}  // namespace vrn
