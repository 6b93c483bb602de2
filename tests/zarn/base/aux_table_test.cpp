/*
 * Checks a table that can give any 32-bit state a weight and a string, and the bytes it is stored
 * as. Those are an 8-byte count, the weights as 4-byte floats, a uhash from states to string
 * indices, a second uhash from states to weight indices, and then the strings. Reading must refuse
 * an index outside its list, and what it accepts must write back to something readable.
 */
#include "zarn/base/aux_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/stream/file_streams.h"
#include "support/counting_heap.h"
#include "zarn/base/stored_forms.h"

namespace vrn {
namespace {

using std::string_literals::operator""s;

std::string stored(const AuxTable& table) {
  return test::writtenBy([&](ByteStream& out) { return table.write(out); });
}

Owned<AuxTable> readFrom(const std::string& bytes) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  return AuxTable::read(*stream);
}

AuxTable sample() {
  AuxTable table;
  table.setWeight(7, 1.5F);
  table.setWeight(9, -2.25F);
  table.setString(7, "out put");
  table.setString(0xFFFFFFFF, "");
  return table;
}

TEST(AuxTable, KeepsOneSlotPerState) {
  AuxTable table;
  EXPECT_EQ(table.weight(7), 0.0F);
  EXPECT_EQ(table.string(7), nullptr);
  table.setWeight(7, 1);
  table.setWeight(7, 2);
  EXPECT_EQ(table.weightCount(), 1U);
  table.setWeight(9, 3);
  EXPECT_EQ(table.weightCount(), 2U);
  EXPECT_EQ(table.weight(7), 2.0F);
  table.setString(9, "a");
  table.setString(10, "a");
  EXPECT_STREQ(table.string(10), "a");
  // A new table already counts two texts, so "a" makes three; a copy for each state would make
  // four.
  EXPECT_EQ(table.strings().count(), 3U);  // One copy of a text shared by states.
  // The part before the strings is 40 + 8 + 2 * 240 = 528: two 4-byte weights, then two hashes
  // with 16 buckets and two 4-byte keys each.
  EXPECT_EQ(table.memorySize(), 40 + 4 * 2 + 2 * (32 + 8 * 16 + 2 * 36 + 2 * 4) + table.strings().memorySize() +
                                    table.strings().textBytes());
}

TEST(AuxTable, ReadsBackToTheSameBytes) {
  const AuxTable table = sample();
  const std::string bytes = stored(table);
  EXPECT_EQ(bytes.substr(0, 16), "\x02\0\0\0\0\0\0\0\0\0\xC0\x3F\0\0\x10\xC0"s);  // Little-endian.
  EXPECT_EQ(bytes.substr(16, 11), "Zarn\nuhash\n");
  const Owned<AuxTable> read = readFrom(bytes);
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->weight(7), 1.5F);
  EXPECT_EQ(read->weight(9), -2.25F);
  EXPECT_EQ(read->weight(8), 0.0F);
  EXPECT_STREQ(read->string(7), "out put");
  EXPECT_STREQ(read->string(0xFFFFFFFF), "");
  EXPECT_EQ(stored(*read), bytes);
}

TEST(AuxTable, RefusesIndicesThatPointOutsideIt) {
  const std::string weights = "\x01\0\0\0\0\0\0\0\0\0\x80\x3F"s;
  const std::string noStrings = "Zarn\nuhash\n0 16\n";
  // An empty table begins with an 8-byte count and two empty hashes of 16 bytes each; what follows
  // those 40 bytes is the strings alone.
  const std::string symbols = stored(AuxTable()).substr(8 + 2 * noStrings.size());
  const std::string cases[] = {
      weights + noStrings + "Zarn\nuhash\n1 16\n1 4\n\x07\0\0\0\n"s + symbols,  // Weight 1 of 1.
      weights + "Zarn\nuhash\n1 16\n2 4\n\x07\0\0\0\n"s + noStrings + symbols,  // String 2 of 2.
      weights + noStrings + "Zarn\nuhash\n1 16\n0 3\n\x07\0\0\n"s + symbols,    // A key that is no state.
      weights + noStrings + "Zarn\ndhash\n0 16\n"s + symbols,                   // Another kind of table.
      weights + noStrings + noStrings,                                          // No strings.
      "\0\0\0\0\0\0\0\x40"s,                                                    // Weights that do not come.
  };
  // The last case claims 2^62 weights. At 4 bytes each that is 2^64, which wraps to 0 in 64 bits,
  // so the count must be refused without trusting such a product. The peak shows that no claimed
  // size was allocated.
  test::CountingHeap heap;
  for (const std::string& bytes : cases) EXPECT_EQ(readFrom(bytes), nullptr);
  EXPECT_LT(heap.peakBytes(), 4U << 20);
  // The same pieces with index 0 of 1 are accepted, so the refusals above are due to the altered
  // index or key.
  EXPECT_NE(readFrom(weights + noStrings + "Zarn\nuhash\n1 16\n0 4\n\x07\0\0\0\n"s + symbols), nullptr);
  // The heads are read as every tagged object's: the byte after "Zarn" is not looked at.
  EXPECT_NE(readFrom(weights + noStrings + "Zarn\tuhash\n1 16\n0 4\n\x07\0\0\0\n"s + symbols), nullptr);
}

TEST(AuxTable, GivesNoneOrASoundTableForAnyDamage) {
  const std::string bytes = stored(sample());
  test::forEveryDamage(bytes, [](ByteStream& stream) {
    if (const Owned<AuxTable> table = AuxTable::read(stream)) {
      // Whatever it holds can be looked at and written again.
      for (const uint32_t state : {0U, 7U, 9U, 0xFFFFFFFFU}) {
        // The answer does not matter; the lookup only has to stay inside the table.
        table->weight(state);
        if (const char* text = table->string(state)) {
          const std::string copy = text;
          EXPECT_EQ(table->strings().text(table->strings().find(copy)), copy);
        }
      }
      EXPECT_EQ(readFrom(stored(*table)) != nullptr, true);
    }
  });
}

TEST(AuxTable, ReportsAFullDevice) {
  AuxTable table;
  // The weights alone take 120000 bytes, enough to overrun a usual stream buffer and meet the
  // device's refusal during the write.
  for (uint32_t state = 0; state < 30000; ++state) table.setWeight(state, 1);
  const RcPtr<ByteStream> full = streamFromFileName("/dev/full", "w");
  const ZarnCode code = zarnCode(table.write(*full));
  EXPECT_EQ(code, 0x4000000U);
  EXPECT_STREQ(zarn_error_kind_text(code), "Unable to write to file.");
}

}  // namespace
}  // namespace vrn
