#include "zarn/base/hash_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "core/stream/file_streams.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "zarn/base/stored_forms.h"
#include "zarn/base/tagged.h"

namespace vrn {
namespace {

using std::string_literals::operator""s;

constexpr ZarnCode kBadData = 0x300000e;

// Reads the whole form, head included, as the registry's reader will.
template <typename Table>
Owned<Table> readBack(const std::string& bytes, ZarnCode& code, Owned<Table> (*read)(ByteStream&, ZarnCode&)) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  String tag;
  code = zarnCode(readZarnHead(*stream, tag));
  return code == kZarnOk ? read(*stream, code) : nullptr;
}

TEST(HashText, WritesEntriesInBucketOrderWithTheirKeysByLength) {
  uhash table;
  table.insert("b", 2);
  table.insert("ab", 1);
  std::string expected = "Zarn\nuhash\n2 16\n";
  const bool together = zarn_string_hash("ab", 2) % 16 == zarn_string_hash("b", 1) % 16;
  if (together || zarn_string_hash("b", 1) % 16 < zarn_string_hash("ab", 2) % 16) {
    expected += "2 1\nb\n1 2\nab\n";
  } else {
    expected += "1 2\nab\n2 1\nb\n";
  }
  EXPECT_EQ(test::writtenBy([&](ByteStream& out) { return zarn_uhash_write(table, out); }), expected);

  dhash values(1);
  values.insert("x", -0.25);
  values.insert("", 1e6);  // The empty key is written like any other.
  EXPECT_EQ(test::writtenBy([&](ByteStream& out) { return zarn_dhash_write(values, out); }),
            "Zarn\ndhash\n2 1\n1000000.000000 0\n\n-0.250000 1\nx\n");
}

// Keys with NUL bytes, newlines, high bytes and no bytes at all read back by their lengths. A table read back has
// the buckets its reader gives it, so a table that already has those is written again byte for byte.
TEST(HashText, ReadsBackToTheSameBytes) {
  const std::string keys[] = {""s, "a"s, "line\nbreak"s, "nul\0inside"s, "\xFF\x80"s, std::string(300, 'k')};
  uhash text(std::size(keys));
  u64hash big;
  dhash real(2 * std::size(keys));
  uint64_t value = 0;
  for (const std::string& key : keys) {
    text.insert(key, ++value);
    big.insert(key, UINT64_MAX - value);
    real.insert(key, -1.0 / static_cast<double>(value));
  }
  ZarnCode code = 1;
  const std::string uhashBytes = test::writtenBy([&](ByteStream& out) { return zarn_uhash_write(text, out); });
  const Owned<uhash> uhashRead = readBack(uhashBytes, code, zarn_uhash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_EQ(uhashRead->find("nul\0inside"s), 4U);
  EXPECT_EQ(test::writtenBy([&](ByteStream& out) { return zarn_uhash_write(*uhashRead, out); }), uhashBytes);

  const std::string realBytes = test::writtenBy([&](ByteStream& out) { return zarn_dhash_write(real, out); });
  const Owned<dhash> realRead = readBack(realBytes, code, zarn_dhash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_EQ(realRead->find("a"), -0.5);
  EXPECT_EQ(test::writtenBy([&](ByteStream& out) { return zarn_dhash_write(*realRead, out); }), realBytes);
  // Every value a dhash holds is written in full, so its line may be long; it still reads back.
  dhash extreme(4);
  extreme.insert("least", -DBL_MAX);
  extreme.insert("large", 6.25e21);
  const Owned<dhash> extremeRead = readBack(
      test::writtenBy([&](ByteStream& out) { return zarn_dhash_write(extreme, out); }), code, zarn_dhash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_EQ(extremeRead->find("least"), -DBL_MAX);
  EXPECT_EQ(extremeRead->find("large"), 6.25e21);

  // A u64hash is made for its stored bucket count as if that were a count of entries, so it grows at each reading.
  const std::string bigBytes = test::writtenBy([&](ByteStream& out) { return zarn_u64hash_write(big, out); });
  const Owned<u64hash> bigRead = readBack(bigBytes, code, zarn_u64hash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_EQ(bigRead->bucketCount(), 1383U);
  EXPECT_EQ(bigRead->size(), std::size(keys));
  for (size_t index = 0; index < std::size(keys); ++index)
    EXPECT_EQ(bigRead->find(keys[index]), UINT64_MAX - index - 1);
}

// Tables that grew read back into the buckets their reader gives them, and from then on keep them.
TEST(HashText, ReadsIntoStableBuckets) {
  uhash text;
  dhash real(1);
  for (int key = 0; key < 40; ++key) {
    text.insert(std::to_string(key), key);
    real.insert(std::to_string(key), key);
  }
  ZarnCode code = 1;
  const Owned<uhash> textRead = readBack(test::writtenBy([&](ByteStream& out) { return zarn_uhash_write(text, out); }),
                                         code, zarn_uhash_read_text);
  EXPECT_EQ(textRead->bucketCount(), 54U);
  const std::string textOnce = test::writtenBy([&](ByteStream& out) { return zarn_uhash_write(*textRead, out); });
  EXPECT_EQ(test::writtenBy([&](ByteStream& out) {
              return zarn_uhash_write(*readBack(textOnce, code, zarn_uhash_read_text), out);
            }),
            textOnce);
  const Owned<dhash> realRead = readBack(test::writtenBy([&](ByteStream& out) { return zarn_dhash_write(real, out); }),
                                         code, zarn_dhash_read_text);
  EXPECT_EQ(realRead->bucketCount(), 80U);
  for (int key = 0; key < 40; ++key) EXPECT_EQ(realRead->find(std::to_string(key)), key);
}

TEST(HashText, SizesAReadTableAsTheStoredOneWasMade) {
  ZarnCode code = 1;
  // The stored bucket count is no matter to a uhash, however large.
  Owned<uhash> text = readBack("Zarn\nuhash\n1 4000000000\n7 1\nx\n", code, zarn_uhash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_EQ(text->bucketCount(), 16U);
  Owned<dhash> real = readBack("Zarn\ndhash\n1 7\n0.5 1\nx\n", code, zarn_dhash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_EQ(real->bucketCount(), 7U);
  real = readBack("Zarn\ndhash\n0 0\n", code, zarn_dhash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_EQ(real->bucketCount(), 1U);
  real->insert("a", 1);  // A table read with no buckets still has room.
  EXPECT_EQ(real->find("a"), 1);
}

TEST(HashText, RefusesDataThatIsShortMalformedOrOutOfProportion) {
  test::CountingHeap heap;
  const std::string cases[] = {
      "",
      "two numbers\n",
      "1\n",
      "1 16\n",                                   // No entry.
      "1 16\n5 3\nab",                            // A short key.
      "1 16\n5 2\nab",                            // No newline after the key.
      "1 16\n5 abc\nab\n",                        // No length.
      "1 16\n1234567890123456789012345 2\nab\n",  // An entry line above 30 characters.
      "1 16\n-5 2\nab\n",
      "4000000000 16\n1 1\na\n",
      "1 16\n1 4000000000\nabc\n",
      std::string(255, '1') + " 1\n",
  };
  for (const std::string& body : cases) {
    SCOPED_TRACE(body);
    ZarnCode code = 0;
    EXPECT_EQ(readBack("Zarn\nuhash\n" + body, code, zarn_uhash_read_text), nullptr);
    EXPECT_EQ(code, kBadData);
  }
  ZarnCode code = 0;
  EXPECT_EQ(readBack("Zarn\ndhash\n1 4000000000\n0.5 1\nx\n", code, zarn_dhash_read_text), nullptr);
  EXPECT_EQ(code, kBadData);
  EXPECT_LT(heap.peakBytes(), 4U << 20);
}

TEST(HashText, RefusesAKeyStoredTwice) {
  const std::string twice = "3 16\n1 2\nab\n2 1\nc\n3 2\nab\n";
  for (const std::string_view tag : {"uhash", "u64hash", "dhash"}) {
    SCOPED_TRACE(tag);
    const std::string bytes = "Zarn\n" + std::string(tag) + "\n" + twice;
    const RcPtr<ByteStream> stream = streamFromString(bytes);
    String read;
    ASSERT_EQ(zarnCode(readZarnHead(*stream, read)), kZarnOk);
    const ZarnStatus status = tag == "uhash"     ? readUhashText(*stream).takeStatus()
                              : tag == "u64hash" ? readU64hashText(*stream).takeStatus()
                                                 : readDhashText(*stream).takeStatus();
    EXPECT_EQ(zarnCode(status), kBadData);
    EXPECT_EQ(status.message(), "The hash table holds the key \"ab\" twice.");
  }
  ZarnCode code = 0;
  const Owned<uhash> once = readBack("Zarn\nuhash\n2 16\n1 2\nab\n2 2\nba\n", code, zarn_uhash_read_text);
  ASSERT_TRUE(once) << code;
  EXPECT_EQ(once->find("ba"), 2U);
}

// A u64hash is sized for its stored bucket count as for that many entries, and so grows at each reading; one far out
// of proportion to its data is cut down, so that what was read, and then written, always reads back.
TEST(HashText, CutsTheBucketsOfAU64hashToItsData) {
  test::CountingHeap heap;
  ZarnCode code = 1;
  Owned<u64hash> table = readBack("Zarn\nu64hash\n1 9999999999\n7 1\nx\n", code, zarn_u64hash_read_text);
  ASSERT_EQ(code, kZarnOk);
  EXPECT_LT(heap.peakBytes(), 64U << 20);  // What any small file may ask for, not ten billion buckets.
  for (int reading = 0; reading < 4; ++reading) {
    const uint64_t buckets = table->bucketCount();
    table = readBack(test::writtenBy([&](ByteStream& out) { return zarn_u64hash_write(*table, out); }), code,
                     zarn_u64hash_read_text);
    ASSERT_EQ(code, kZarnOk) << reading;
    EXPECT_EQ(table->bucketCount(), buckets);
    EXPECT_EQ(table->find("x"), 7U);
  }
}

TEST(HashText, GivesACodeOrASoundTableForAnyDamage) {
  uhash text;
  dhash real(3);
  for (const char* key : {"one", "", "t\nw"}) {
    text.insert(key, 3);
    real.insert(key, 2.5);
  }
  const std::string samples[] = {
      test::writtenBy([&](ByteStream& out) { return zarn_uhash_write(text, out); }),
      test::writtenBy([&](ByteStream& out) { return zarn_dhash_write(real, out); }),
  };
  for (const std::string& sample : samples) {
    test::forEveryDamage(sample, [](ByteStream& stream) {
      String tag;
      if (failed(readZarnHead(stream, tag))) return;
      ZarnCode code = 1;
      if (tag == "dhash") {
        if (const Owned<dhash> table = zarn_dhash_read_text(stream, code)) {
          EXPECT_EQ(code, kZarnOk);
          test::writtenBy([&](ByteStream& out) { return zarn_dhash_write(*table, out); });
        } else {
          EXPECT_EQ(code, kBadData);
        }
      } else if (const Owned<uhash> table = zarn_uhash_read_text(stream, code)) {
        EXPECT_EQ(code, kZarnOk);
        table->forEach([&](const uhash::Entry& entry) { EXPECT_EQ(table->find(entry.key()), entry.value); });
      } else {
        EXPECT_EQ(code, kBadData);
      }
    });
  }
}

TEST(HashText, PrintsTupleKeysAsNumbers) {
  uhash table;
  const uint32_t words[3] = {1, 2, 0xFFFFFFFF};
  table.insert({reinterpret_cast<const char*>(words), sizeof words}, 9);
  test::ConsoleCapture console;
  zarn_uhash_print_tuples(table);
  EXPECT_EQ(console.out, "1 2 4294967295 12, 9\n");
}

TEST(HashText, ReportsAFullDevice) {
  uhash table;
  for (int key = 0; key < 20000; ++key) table.insert(std::to_string(key), key);
  const RcPtr<ByteStream> full = streamFromFileName("/dev/full", "w");
  const ZarnCode code = zarn_uhash_write(table, *full);
  EXPECT_EQ(code, 0x4000000U);
  EXPECT_STREQ(zarn_error_kind_text(code), "Unable to write to file.");
}

}  // namespace
}  // namespace vrn
