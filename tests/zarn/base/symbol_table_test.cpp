/*
 * Checks the symbol table from several sides: lookups, renaming, merging, number blocks, the
 * stored stream forms old and new, and the image that lends its texts. A new table already holds
 * the two empty labels as ids 0 and 1, so the first text that a test adds gets id 2, and the
 * expected ids below count from there. One group of helpers turns lists of texts into tables and
 * tables into lists or bytes; another lays out stored forms by hand, so that older and broken ones
 * can be read as well. Finding a text depends on an index that can be dropped, and the stored
 * digest can fall behind the texts, so several tests change a table first and then ask again.
 */
#include "zarn/base/symbol_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "core/container/codec.h"
#include "core/stream/file_streams.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "zarn/base/stored_forms.h"
#include "zarn/base/symbol_order.h"
#include "zarn/base/symbol_table_io.h"

namespace vrn {
namespace {

using std::string_literals::operator""s;

// Text of symbol 0; the same text followed by "L" is symbol 1.
const std::string kEps = "\xCE\xB5";

// Distinct new texts get ids in list order from 2: {"x", "y"} gives "x" id 2 and "y" id 3. A text
// that the table already has gets no second id.
RcPtr<SymbolTable> tableOf(std::initializer_list<std::string> texts) {
  RcPtr<SymbolTable> table = zarn_symtab_new(0);
  for (const std::string& text : texts) table->add(text);
  return table;
}

// The place of a text in the result is its id. The callback answers false to let the walk go on to
// the next symbol.
std::vector<std::string> textsOf(const SymbolTable& table) {
  std::vector<std::string> texts;
  table.forEach([&](uint32_t, const char* text) {
    texts.emplace_back(text);
    return false;
  });
  return texts;
}

// A write that answers anything but kZarnOk is recorded as a test failure inside the helper, so
// callers can use the bytes at once.
std::string stored(SymbolTable& table) {
  return test::writtenBy([&](ByteStream& out) { return zarn_symtab_write(table, out); });
}

// The result is empty when the bytes are refused. With `withoutIndex` the texts are read but a
// find answers kNoSymbol.
RcPtr<SymbolTable> readFrom(const std::string& bytes, bool withoutIndex = false) {
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  return zarn_symtab_read(*stream, withoutIndex);
}

// Copies the value as it lies in memory, so the samples made by hand have the byte order of the
// machine that runs the test.
std::string u32(uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); }
std::string u64(uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// The body shared by every form: count, text bytes, offsets and texts.
std::string body(const std::vector<std::string>& texts) {
  std::string offsets;
  std::string block;
  for (const std::string& text : texts) {
    // The offset has to be taken before the text is appended. For {"ab", "c"} the offsets are 0
    // and 3, and the block is 5 bytes long with both terminators.
    offsets += u64(block.size());
    block += text + '\0';
  }
  return u64(texts.size()) + u64(block.size()) + offsets + block;
}

TEST(SymbolTable, BeginsWithTheTwoEmptyLabelsAndKeepsTextsInPlace) {
  RcPtr<SymbolTable> table = zarn_symtab_new(0);
  EXPECT_EQ(textsOf(*table), (std::vector<std::string>{kEps, kEps + "L"}));
  // Adding a text that is already there answers its old id.
  EXPECT_EQ(table->add(kEps), 0U);
  EXPECT_EQ(table->add("word"), 2U);
  const char* kept = table->text(2);
  // Enough texts to make the table grow many times. The pointer taken before must still be the
  // address of "word" afterwards, since callers hold on to such pointers.
  for (int number = 0; number < 20000; ++number) table->add("w" + std::to_string(number));
  EXPECT_EQ(table->text(2), kept);
  EXPECT_STREQ(kept, "word");
  // "word" has id 2 and "w0" has id 3, so "w19999" has 3 + 19999 = 20002.
  EXPECT_EQ(table->find("w19999"), 20002U);
  EXPECT_EQ(table->find("absent"), kNoSymbol);
  // A find compares the whole length it is given, the NUL included, whereas the add on the next
  // line cuts the text there.
  EXPECT_EQ(table->find("word\0"s), kNoSymbol);
  EXPECT_EQ(table->add("word\0tail"s), 2U);               // A text ends at its first NUL.
  EXPECT_EQ(table->add(std::string(5000, 'x')), 20003U);  // Longer than any block.
  EXPECT_EQ(table->find(std::string(5000, 'x')), 20003U);

  table->dropIndex();
  EXPECT_EQ(table->find("word"), kNoSymbol);  // Without an index only an add finds a text.
  // The add has to notice the text without the index; otherwise "word" would be stored a second
  // time under a new id.
  EXPECT_EQ(table->add("word"), 2U);
  table->buildIndex();
  EXPECT_EQ(table->find("word"), 2U);
}

TEST(SymbolTable, ReservesTheEmptyLabelsAndANumericBlock) {
  const RcPtr<SymbolTable> table = zarn_symtab_new_reserved();
  // 512 reserved ids and then the ten thousand numbers "0" to "9999". The reserved ones are 2
  // labels, 14 with "*" (ids 2 to 15), 256 with "#" (16 to 271) and 240 with "@" (272 to 511).
  EXPECT_EQ(table->count(), 10512U);
  EXPECT_EQ(table->numericBase(), 512U);
  const std::pair<uint32_t, std::string> ids[] = {{2, kEps + "*0"},     {15, kEps + "*13"}, {16, kEps + "#0"},
                                                  {271, kEps + "#255"}, {272, kEps + "@0"}, {511, kEps + "@239"},
                                                  {512, "0"},           {10511, "9999"}};
  for (const auto& [id, text] : ids) {
    EXPECT_EQ(table->text(id), text);
    EXPECT_EQ(table->find(text), id);
  }
}

TEST(SymbolTable, RenamesWithoutLosingAnyLookup) {
  RcPtr<SymbolTable> table = tableOf({"{ city", "}", kEps + "@tag"});
  // Taken before the rename, to show below that the old text stays in memory.
  const char* before = table->text(2);
  table->rename(2, "!_city");
  table->rename(4, kEps);  // A text that another symbol has keeps that symbol's id.
  EXPECT_STREQ(table->text(2), "!_city");
  EXPECT_STREQ(before, "{ city");  // A caller's pointer still reads the old text.
  EXPECT_EQ(table->find("!_city"), 2U);
  // The old text goes on finding the symbol, so a name that was read before the rename still leads
  // to id 2.
  EXPECT_EQ(table->find("{ city"), 2U);
  // Symbols 0 and 4 now have the same text, and the find must go on giving 0, the empty label.
  EXPECT_EQ(table->find(kEps), 0U);
  EXPECT_EQ(table->find(kEps + "@tag"), 4U);
  EXPECT_EQ(table->find("}"), 3U);
  EXPECT_EQ(table->text(4), kEps);
}

TEST(SymbolTable, ComparesTextsNotDigests) {
  RcPtr<SymbolTable> a = tableOf({"ab", "c"});
  RcPtr<SymbolTable> b = tableOf({"ab", "c"});
  EXPECT_TRUE(zarn_symtab_equal(a.get(), b.get()));
  EXPECT_TRUE(a->hasDigest());  // Filled on the way.
  // Joined without borders, "a" + "bc" and "ab" + "c" are the same characters, so a digest over
  // the joined texts can't tell these tables apart. The texts have to be compared one by one.
  const RcPtr<SymbolTable> joinedElsewhere = tableOf({"a", "bc"});
  EXPECT_FALSE(zarn_symtab_equal(a.get(), joinedElsewhere.get()));
  // The same texts under other ids make another table.
  EXPECT_FALSE(zarn_symtab_equal(a.get(), tableOf({"c", "ab"}).get()));
  // Both tables have five symbols after the two adds, and the digests filled above were made from
  // equal texts. An answer that rested on those digests would be wrong here.
  a->add("d");  // The digest is now stale.
  b->add("e");
  EXPECT_FALSE(zarn_symtab_equal(a.get(), b.get()));
  EXPECT_TRUE(zarn_symtab_equal(a.get(), a.get()));
  EXPECT_FALSE(zarn_symtab_equal(a.get(), nullptr));
}

TEST(SymbolTable, MergesAndMapsIds) {
  RcPtr<SymbolTable> destination = tableOf({"x", "y"});
  RcPtr<SymbolTable> source = tableOf({"y", "z"});
  i32hash map;
  // True says that at least one id moved: "y" goes from 2 to 3 and "z" from 3 to 4, while the two
  // empty labels stay.
  EXPECT_TRUE(zarn_symtab_merge(*destination, *source, map));
  EXPECT_EQ(textsOf(*destination), (std::vector<std::string>{kEps, kEps + "L", "x", "y", "z"}));
  const std::pair<uint32_t, uint32_t> expected[] = {{0, 0}, {1, 1}, {2, 3}, {3, 4}};
  for (const auto& [from, to] : expected) {
    size_t slot = 0;
    EXPECT_EQ(map.find(from, slot), to);
  }
  RcPtr<SymbolTable> prefix = tableOf({"x"});
  // Fills the digest that the merge is to hand over. The ids of this table are the same in the
  // destination, so the merge answers false.
  prefix->updateDigest();
  EXPECT_FALSE(zarn_symtab_merge(*destination, *prefix, map));
  EXPECT_EQ(destination->digest(), prefix->digest());  // Taken over when no id moved.
}

TEST(SymbolTable, TellsNumbersPhonesAndWords) {
  EXPECT_EQ(zarn_symtab_kind(*tableOf({"1", "2", "17"})), SymbolKind::Numbers);
  EXPECT_EQ(zarn_symtab_kind(*tableOf({"a", "b", "c"})), SymbolKind::Words);
  // 1000001 is one past the largest number that counts as one, so a single such text makes the
  // whole table one of words.
  EXPECT_EQ(zarn_symtab_kind(*tableOf({"1", "1000001"})), SymbolKind::Words);
  EXPECT_EQ(zarn_symtab_kind(*tableOf({"aI", "aU", "dZ", "word"})), SymbolKind::Phones);
  // Two texts with "~" are too few to make a table of phones; the third one in the next case tips
  // it.
  EXPECT_EQ(zarn_symtab_kind(*tableOf({"~a", "~b", "word"})), SymbolKind::Words);
  EXPECT_EQ(zarn_symtab_kind(*tableOf({"~a", "~b", "~c", "word"})), SymbolKind::Phones);
  // "!99" is not a number, and "007" could not exceed 12 however it were read.
  EXPECT_EQ(zarn_symtab_max_number(*tableOf({"a", "12", "007", "!99"})), 12U);
}

TEST(SymbolTable, NormalisesNumbersIntoABlock) {
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> expected;  // After the two reserved symbols.
    uint32_t base;
  };
  // The block runs from "0" to the largest number and comes after the other texts. In the first
  // case "word" takes id 2, so "0" has id 3, which is the base, and "5" has id 8. Where no block
  // is made, the base is 2.
  const Case cases[] = {
      {{"5", "word", "2"}, {"word", "0", "1", "2", "3", "4", "5"}, 3},
      {{"9", "b", "a"}, {"9", "b", "a"}, 2},  // "9" alone is not a number here.
      {{"9", "1"}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 2},
      {{"007", "3", "", "w", "!x"}, {"!x", "007", "", "w", "0", "1", "2", "3"}, 6},  // Specials first, then the rest.
      {{"a", "b"}, {"a", "b"}, 2},
  };
  for (const Case& entry : cases) {
    std::vector<std::string> texts(entry.texts.begin(), entry.texts.end());
    RcPtr<SymbolTable> source = zarn_symtab_new(0);
    for (const std::string& text : texts) source->add(text);
    const RcPtr<SymbolTable> copy = zarn_symtab_normalise(*source);
    ASSERT_TRUE(copy);
    std::vector<std::string> expected{kEps, kEps + "L"};
    expected.insert(expected.end(), entry.expected.begin(), entry.expected.end());
    EXPECT_EQ(textsOf(*copy), expected);
    EXPECT_EQ(copy->numericBase(), entry.base);
  }
  // 1000000 is the largest number that gets a block. One more gives no table at all, which bounds
  // how large a copy one short text can ask for.
  EXPECT_FALSE(zarn_symtab_normalise(*tableOf({"1000001"})));
  EXPECT_TRUE(zarn_symtab_normalise(*tableOf({"1000000"})));
}

TEST(SymbolTable, WritesANewTableInSeventyEightBytes) {
  const RcPtr<SymbolTable> table = zarn_symtab_new(0);
  const std::string bytes = stored(*table);
  // The header takes 7 + 4 + 20 + 8 + 8 = 47 bytes, up to and including the count. The length of
  // the block (8), two offsets (16) and the texts with their terminators (3 + 4) make 78.
  EXPECT_EQ(bytes.size(), 78U);
  EXPECT_EQ(bytes.substr(0, 11), "zarnst\0"s + u32(3));
  // The digest of the texts "ε" and "εL" joined.
  const std::string digest = "\x73\x65\x54\x38\x83\xd0\x7d\xc1\x72\x4b\x56\x3a\x53\x58\x63\xf8\xd6\x31\x54\xa1";
  // The digest begins at byte 11, after the 7 bytes of the mark and the 4 of the version.
  EXPECT_EQ(bytes.substr(11, 20), digest);
  EXPECT_EQ(kSymtabHeaderSize, 47U);
}

TEST(SymbolTable, ReadsBackToTheSameBytes) {
  // An empty text, a blank, a long text and a byte that is not valid UTF-8 must all come back
  // unchanged.
  RcPtr<SymbolTable> table = tableOf({"", "a b", std::string(3000, 'q'), "\xFF"});
  table->setNumericBase(4);
  const std::string bytes = stored(*table);
  const RcPtr<SymbolTable> read = readFrom(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(textsOf(*read), textsOf(*table));
  EXPECT_EQ(read->numericBase(), 4U);
  EXPECT_EQ(read->digest(), table->digest());
  EXPECT_EQ(read->find("a b"), 3U);
  // Equal bytes show that the read lost nothing that the writer stores, the digest and the base
  // included.
  EXPECT_EQ(stored(*read), bytes);

  const RcPtr<SymbolTable> bare = readFrom(bytes, true);
  // Without the index even the empty label isn't found, yet the table can be written in full.
  EXPECT_EQ(bare->find(kEps), kNoSymbol);
  EXPECT_EQ(stored(*bare), bytes);
}

TEST(SymbolTable, ReadsTheOlderForms) {
  // Not the digest of the texts below. The second form must give it back as stored, which shows
  // that the read does not work it out anew.
  const Sha1Digest digest{1, 2, 3};
  const std::string digestBytes(reinterpret_cast<const char*>(digest.data()), digest.size());
  const std::vector<std::string> texts{kEps, "<\\/s>", "w", "<\\/s>"};

  const RcPtr<SymbolTable> second = readFrom("zarnst\0"s + u32(2) + digestBytes + body(texts));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->numericBase(), 512U);
  EXPECT_EQ(second->digest(), digest);
  EXPECT_EQ(textsOf(*second), texts);

  // The oldest form has no mark and begins with the count; the first version has a mark but no
  // digest. In both cases the table has a digest after the read all the same.
  for (const std::string& bytes : {body(texts), "zarnst\0"s + u32(1) + body(texts)}) {
    const RcPtr<SymbolTable> old = readFrom(bytes);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->numericBase(), 0U);
    // Only the first escaped end of sentence is mended.
    EXPECT_EQ(textsOf(*old), (std::vector<std::string>{kEps, "</s>", "w", "<\\/s>"}));
    EXPECT_EQ(old->find("</s>"), 1U);
    EXPECT_TRUE(old->hasDigest());
  }
  // A version above the known ones is refused, even though what follows it would make a readable
  // body.
  EXPECT_FALSE(readFrom("zarnst\0"s + u32(4) + digestBytes + u64(0) + body(texts)));
}

TEST(SymbolTable, RefusesTextsThatDoNotLieInTheirBlock) {
  const std::string head = "zarnst\0"s + u32(3) + std::string(20, '\0') + u64(0);
  const std::string cases[] = {
      head + u64(1) + u64(2) + u64(2) + "a\0"s,           // An offset at the end of the block.
      head + u64(1) + u64(2) + u64(0) + "ab",             // No terminator.
      head + u64(4000000000) + u64(2) + u64(0) + "a\0"s,  // More symbols than offsets.
      head + u64(1ULL << 40) + u64(2) + u64(0) + "a\0"s,  // More than 32-bit ids can number.
      head + u64(1) + u64(4000000000) + u64(0) + "a\0"s,  // A block longer than the data.
      u64(4000000000) + u64(0),                           // The oldest form, as short.
      "zarns",
  };
  // The samples claim up to billions of symbols or bytes in a few dozen bytes of data. The bound
  // on the peak shows that no memory is taken on the strength of a claimed size alone.
  test::CountingHeap heap;
  for (const std::string& bytes : cases) EXPECT_FALSE(readFrom(bytes)) << bytes.size();
  EXPECT_LT(heap.peakBytes(), 4U << 20);
}

// Label 0 is the empty label of every transducer over the table.
TEST(SymbolTable, RefusesATableThatDoesNotBeginWithTheEmptyLabel) {
  const std::string head = "zarnst\0"s + u32(3) + std::string(20, '\0') + u64(0);
  // An empty first text, the empty label in second place, and no texts at all.
  for (const std::vector<std::string>& texts : {std::vector<std::string>{"", "", "a"}, {"a", kEps}, {}}) {
    SCOPED_TRACE(texts.size());
    for (const std::string& bytes : {head + body(texts), body(texts)}) {
      const RcPtr<ByteStream> stream = streamFromString(bytes);
      const ZarnOr<RcPtr<SymbolTable>> read = readSymtab(*stream, false);
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(zarnCode(read), 0x3000000U);
      EXPECT_EQ(read.status().message(), "The symbol table does not begin with the empty label \"" + kEps + "\".");
    }
    std::string block;
    for (const std::string& text : texts) block += text + '\0';
    // An image has no offsets, just the count and the block, so its texts are told apart by their
    // terminators. The rule for the first label holds there too.
    const ZarnSymtabImage image{{},
                                reinterpret_cast<uint8_t*>(block.data()),
                                static_cast<uint32_t>(texts.size()),
                                static_cast<uint32_t>(block.size()),
                                0};
    EXPECT_FALSE(zarn_symtab_from_image(image));
  }
  // Past the first symbol, empty and repeated texts are allowed.
  EXPECT_TRUE(readFrom(head + body({kEps, "", ""})));
}

TEST(SymbolTable, GivesNoneOrASoundTableForAnyDamage) {
  RcPtr<SymbolTable> table = tableOf({"ab", ""});
  const std::string sample = stored(*table);
  test::forEveryDamage(sample, [](ByteStream& stream) {
    if (const RcPtr<SymbolTable> read = zarn_symtab_read(stream)) {
      std::string all;
      read->forEach([&](uint32_t id, const char* text) {
        all += text;
        // Damage can leave two symbols with the same text, and then the find may answer the other
        // one. So the texts are compared and not the ids.
        EXPECT_STREQ(read->text(read->find(text)), text) << id;
        return false;
      });
      // A table that was accepted must also be one that can be written.
      stored(*read);
    }
  });
}

TEST(SymbolTable, SkipsAndMatchesStoredHeads) {
  RcPtr<SymbolTable> table = tableOf({"a"});
  const std::string bytes = stored(*table);
  const std::string twice = bytes + "!" + bytes;
  const RcPtr<ByteStream> stream = streamFromString(twice);
  EXPECT_EQ(zarn_symtab_skip(*stream), kZarnOk);
  char mark = 0;
  // The skip has to stop right after the last text, or the byte read here would not be the mark.
  ASSERT_EQ(streamRead(*stream, &mark, 1, 1), 1U);
  EXPECT_EQ(mark, '!');
  bool same = false;
  EXPECT_EQ(zarn_symtab_matches_stream(*stream, table.get(), same), kZarnOk);
  EXPECT_TRUE(same);
  // Matching reads no further than the header: the first table, the mark, and then 47 bytes of the
  // second table.
  EXPECT_EQ(streamGetMeta(*stream, StreamMeta::BytesRead), 1 + bytes.size() + 7 + 4 + 20 + 8 + 8);

  table->add("b");
  table->updateDigest();
  const RcPtr<ByteStream> again = streamFromString(bytes);
  EXPECT_EQ(zarn_symtab_matches_stream(*again, table.get(), same), kZarnOk);
  EXPECT_FALSE(same);
  const std::string_view whole = bytes;
  // Thirty bytes end inside the digest, which takes bytes 11 to 30.
  const RcPtr<ByteStream> cut = streamFromString(whole.substr(0, 30));
  EXPECT_EQ(zarn_symtab_matches_stream(*cut, table.get(), same), 0x3000000U);
  // One byte short, so the skip has to notice that the end of the last text is missing.
  const RcPtr<ByteStream> cutSkip = streamFromString(whole.substr(0, bytes.size() - 1));
  EXPECT_EQ(zarn_symtab_skip(*cutSkip), 0x3000000U);
}

TEST(SymbolTable, LendsItsTextsFromAnImage) {
  RcPtr<SymbolTable> table = tableOf({"a", "", "bcd"});
  table->setNumericBase(3);
  table->updateDigest();
  const Owned<SymtabImageBuffer> image = zarn_symtab_to_image(*table);
  EXPECT_EQ(image->image.count, 5U);
  // The texts with their terminators: two empty labels (3 and 4), "a" (2), the empty text (1) and
  // "bcd" (4).
  EXPECT_EQ(image->image.textBytes, 3 + 4 + 2 + 1 + 4U);
  const RcPtr<SymbolTable> lent = zarn_symtab_from_image(image->image);
  ASSERT_TRUE(lent);
  EXPECT_EQ(textsOf(*lent), textsOf(*table));
  // "bcd" starts after 3 + 4 + 2 + 1 = 10 bytes. Equal addresses show that the text is lent and
  // not copied, so the image has to outlive the table.
  EXPECT_EQ(lent->text(4), reinterpret_cast<const char*>(image->texts.data()) + 10);
  EXPECT_EQ(lent->digest(), table->digest());
  EXPECT_EQ(lent->numericBase(), 3U);
  EXPECT_FALSE(lent->hasIndex());
  lent->rename(4, "new");  // The image is never written to.
  EXPECT_STREQ(reinterpret_cast<const char*>(image->texts.data()) + 10, "bcd");

  // The layout that task models and generated C hold.
  EXPECT_EQ(offsetof(ZarnSymtabImage, texts), 24U);
  EXPECT_EQ(offsetof(ZarnSymtabImage, count), 32U);
  EXPECT_EQ(offsetof(ZarnSymtabImage, textBytes), 36U);
  EXPECT_EQ(offsetof(ZarnSymtabImage, numericBase), 40U);
  EXPECT_EQ(sizeof(ZarnSymtabImage), 48U);
  EXPECT_STREQ(containerType<ZarnSymtabImage>().name, "zarn/rom/table/0");
  EXPECT_EQ(containerType<ZarnSymtabImage>().fieldCount, 5U);

  // As a task model packs it.
  Vector<uint8_t> packed;
  ASSERT_TRUE(packRecord(containerType<ZarnSymtabImage>(), &image->image, packed).ok());
  int index = 0;
  const AnyRecordPtr unpacked = Cntr_Unpack(nullptr, containerType<ZarnSymtabImage>(), packed, index);
  ASSERT_TRUE(unpacked);
  const RcPtr<SymbolTable> fromModel = zarn_symtab_from_image(*static_cast<const ZarnSymtabImage*>(unpacked.get()));
  ASSERT_TRUE(fromModel);
  EXPECT_EQ(textsOf(*fromModel), textsOf(*table));
  EXPECT_EQ(fromModel->digest(), table->digest());

  ZarnSymtabImage broken = image->image;
  broken.textBytes -= 1;  // The last text loses its terminator.
  EXPECT_FALSE(zarn_symtab_from_image(broken));
  EXPECT_EQ(zarnCode(symtabFromImage(broken)), 0x3000000U);
  // Six symbols are claimed while the whole block, restored by the next line, holds five texts.
  broken.count = 6;
  broken.textBytes += 1;
  EXPECT_FALSE(zarn_symtab_from_image(broken));
  EXPECT_EQ(zarnCode(symtabFromImage(broken)), 0x3000000U);
  // A base that the stream form refuses, so that the table could be written but never read back.
  ZarnSymtabImage unreadable = image->image;
  unreadable.numericBase = kNoSymbol;
  EXPECT_FALSE(zarn_symtab_from_image(unreadable));
  EXPECT_EQ(zarnCode(symtabFromImage(unreadable)), 0x3000000U);
}

TEST(SymbolTable, PrintsLinesOfAnyLength) {
  RcPtr<SymbolTable> table = tableOf({std::string(3000, 'x')});
  std::vector<std::string> lines;
  zarn_symtab_print_lines(*table, [&](const char* line) { lines.emplace_back(line); });
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], "0\t" + kEps + "\n");
  EXPECT_EQ(lines[2], "2\t" + std::string(3000, 'x') + "\n");
  test::ConsoleCapture console;
  zarn_symtab_print(*tableOf({}));
  // The id is set to the right in six columns.
  EXPECT_EQ(console.out, "     0 \"" + kEps + "\"\n     1 \"" + kEps + "L\"\n");
  EXPECT_EQ(test::writtenBy([&](ByteStream& out) { return zarn_symtab_print_stream(out, *tableOf({})); }), console.out);
}

TEST(SymbolTable, ReportsFilesThatCannotBeWritten) {
  test::TempDir directory;
  RcPtr<SymbolTable> table = tableOf({"a", "b"});
  EXPECT_EQ(zarn_symtab_save_lines(*table, (directory / "lines").c_str()), kZarnOk);
  EXPECT_EQ(test::readFile(directory / "lines"), kEps + "\n" + kEps + "L\na\nb\n");
  // The directory is missing, so the file can't be opened. The next case does open, and fails when
  // it is written, with a code of its own.
  EXPECT_EQ(zarn_symtab_save_lines(*table, (directory / "none/lines").c_str()), 0x2000000U);
  EXPECT_EQ(zarn_symtab_save_lines(*table, "/dev/full"), 0x4000000U);

  // With 20004 symbols the offsets alone take 160032 bytes, too much to wait in a small buffer
  // until the stream is closed.
  for (int number = 0; number < 20000; ++number) table->add(std::to_string(number));
  const RcPtr<ByteStream> full = streamFromFileName("/dev/full", "w");
  const ZarnCode code = zarn_symtab_write(*table, *full);
  EXPECT_STREQ(zarn_error_kind_text(code), "Unable to write to file.");
}

TEST(SymbolTable, CountsItsMemoryWithItsIndex) {
  RcPtr<SymbolTable> table = zarn_symtab_new(0);
  table->add("abc");
  // 88 bytes for the table with its three symbols and 256 for the index; dropping the index leaves
  // the 88.
  EXPECT_EQ(table->memorySize(), 64 + 8 * 3 + (32 + 8 * 16 + 3 * 32U));
  // Counted without terminators: 2 and 3 bytes for the empty labels and 3 for "abc". Without the
  // index the answer is 0.
  EXPECT_EQ(table->textBytes(), 2 + 3 + 3U);
  table->dropIndex();
  EXPECT_EQ(table->memorySize(), 64 + 8 * 3U);
  EXPECT_EQ(table->textBytes(), 0U);
}

}  // namespace
}  // namespace vrn
