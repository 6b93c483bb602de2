/*
 * Checks the table of words: its creation, growth and copying, the search for boundary words, its
 * binary form, and the helpers that classify words and labels. Tables are built from arrays of C
 * strings in which an entry may be null; the gap keeps its index, and the writer later refuses it.
 * Tests of writing share a helper that writes, closes and reads back the file, so success and
 * failure are both judged by the bytes on disk.
 */
#include "lm/words/word_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/stream/file_streams.h"
#include "support/console_capture.h"
#include "support/paths.h"

namespace vrn {
namespace {

TEST(WordTable, NewTablesHaveRoomAndNoBoundaries) {
  // Asking for 0 words still gives room for 1000.
  const Owned<wordTable> table = new_wordTable(0);
  EXPECT_EQ(table->capacity, 1000u);
  EXPECT_EQ(table->W, 0u);
  EXPECT_EQ(table->st, -1);
  // The null entry is kept as id 1, so "c" stays at id 2.
  const char* list[] = {"a", nullptr, "c"};
  const Owned<wordTable> fromList = wordTable_from_list(3, list);
  EXPECT_EQ(fromList->W, 3u);
  EXPECT_STREQ(fromList->word(2), "c");
  EXPECT_EQ(fromList->word(1), nullptr);
  EXPECT_EQ(wordTable_from_list(0, list), nullptr);
}

TEST(WordTable, BoundaryWordsAlsoMatchLabelsThatHoldThem) {
  const char* list[] = {"x", "<s>_1", "<s>", "</s>", "a"};
  const Owned<wordTable> table = wordTable_from_list(5, list);
  find_boundaries(table.get(), "<s>", "</s>");
  // "<s>_1" contains the start word and comes before the exact "<s>", so the first match wins and
  // gives 1, not 2.
  EXPECT_EQ(table->st, 1);
  EXPECT_EQ(table->en, 3);
  EXPECT_EQ(find_word_index(table->words, table->W, "a", "<s>", "</s>"), 4);
  // "x" is in the table, but an ordinary word must match whole, so "x_" is not found.
  EXPECT_EQ(find_word_index(table->words, table->W, "x_", "<s>", "</s>"), -1);

  test::ConsoleCapture capture;
  EXPECT_EQ(find_word_index(table->words, 0, "a", "<s>", "</s>"), -1);
  EXPECT_EQ(capture.out, "Error! W is 0 in find_word_index when finding: a\n");
}

TEST(WordTable, AppendingGrowsAndKeepsIds) {
  // Room for one word, so the later appends have to make the table grow.
  Owned<wordTable> table = new_wordTable(1);
  wordTable_append(*table, "a");
  wordTable_append(*table, "b");
  wordTable_append(*table, "c");
  EXPECT_EQ(table->W, 3u);
  EXPECT_GE(table->capacity, 3u);
  const Owned<wordTable> copy = copy_wordTable(table.get(), 10);
  EXPECT_EQ(copy->capacity, 10u);
  EXPECT_STREQ(copy->word(1), "b");
}

// The file is closed before it is read back. The writer's own result goes out through ok, apart
// from the bytes.
std::string writeTable(const wordTable& table, const std::string& path, bool* ok) {
  LmWriter file;
  EXPECT_TRUE(file.open(path.c_str(), "wb"));
  *ok = write_binary_wordTable(&file, &table);
  EXPECT_TRUE(file.close());
  return test::readFile(path);
}

TEST(WordTable, TheBinaryFormIsLengthPrefixedAndReadsBack) {
  test::TempDir dir;
  const char* list[] = {"ab", "<s>", "c"};
  const Owned<wordTable> table = wordTable_from_list(3, list);
  bool ok = false;
  const std::string bytes = writeTable(*table, dir / "t.bin", &ok);
  ASSERT_TRUE(ok);
  // An eight-byte count, then each word after a two-byte length: 8 + 4 + 5 + 3 = 20 bytes.
  EXPECT_EQ(bytes, std::string("\3\0\0\0\0\0\0\0\2\0ab\3\0<s>\1\0c", 20));

  RcPtr<ByteStream> stream = openLmInput((dir / "t.bin").c_str());
  LmReader reader(*stream);
  uint64_t count = 0;
  // The count has to be consumed first, because the word reader expects to stand at a length.
  ASSERT_TRUE(reader.readExact(&count, 8));
  for (const char* word : list) EXPECT_EQ(read_next_word_stream(&reader), String(word));
  test::ConsoleCapture capture;
  EXPECT_FALSE(read_next_word_stream(&reader));
  EXPECT_EQ(capture.out, "Error! read_next_word_stream cannot read wlen\n");
}

TEST(WordTable, AnyBadWordMeansNothingIsWritten) {
  test::TempDir dir;
  // One more than 65535, the largest length that two bytes can hold. The string must outlive the
  // cases, which keep a pointer into it.
  const std::string longWord(65536, 'x');
  const struct {
    const char* middle;
    const char* message;
  } cases[] = {
      {nullptr, "Error2! write_binary_wordTable-> Empty word i=1\n"},
      {"", "Error1! write_binary_wordTable-> Empty word i=1\n"},
      {longWord.c_str(), "Error! write_binary_wordTable-> Word too long i=1\n"},
  };
  for (const auto& c : cases) {
    // The bad word follows a good one, yet the file must stay empty: the table has to be checked
    // as a whole before its first byte is written.
    const char* list[] = {"a", c.middle, "b"};
    const Owned<wordTable> table = wordTable_from_list(3, list);
    test::ConsoleCapture capture;
    bool ok = true;
    EXPECT_EQ(writeTable(*table, dir / "t.bin", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(capture.out, c.message);
  }
  const std::string longest(65535, 'y');
  const char* list[] = {longest.c_str()};
  bool ok = false;
  EXPECT_EQ(writeTable(*wordTable_from_list(1, list), dir / "t.bin", &ok).size(), 8u + 2u + 65535u);
  EXPECT_TRUE(ok);
}

TEST(WordTable, WordKindsAreExactAndCopyTheWord) {
  // Longer than any word copied into it, so leftovers of the old text would show.
  String buffer = "something longer";
  EXPECT_EQ(zarn_lm_word_kind("</s>", &buffer), kEndWord);
  EXPECT_EQ(buffer, "</s>");
  EXPECT_EQ(zarn_lm_word_kind("</S>", &buffer), kOrdinaryWord);
  // This function treats the start word as ordinary, while the one below gives it a kind of its
  // own. Both accept a null buffer.
  EXPECT_EQ(zarn_lm_word_kind("<s>", nullptr), kOrdinaryWord);
  EXPECT_EQ(zarn_lm_word_kind_any("<unk>", nullptr), kUnknownWordKind);
  EXPECT_EQ(zarn_lm_word_kind_any("<s>", &buffer), kStartWord);
  // The second argument comes first in the result.
  EXPECT_EQ(zarn_lm_join3("b", "a", "c"), "a b c");
}

TEST(WordTable, TagLabelsAreBracesOrAtSignsAround) {
  // A brace of either kind counts only at the front, so "a{b}" is no label. At signs are needed at
  // both ends, and a lone "@" serves as both.
  const struct {
    const char* text;
    bool tag;
  } cases[] = {{"{city", true},  {"}", true},     {"@slot@", true}, {"@", true},
               {"@slot", false}, {"a{b}", false}, {"", false},      {nullptr, false}};
  // A null text is replaced in the failure message, since it can't be printed as a string.
  for (const auto& c : cases) EXPECT_EQ(is_tag_label(c.text), c.tag) << (c.text ? c.text : "null");
}

}  // namespace
}  // namespace vrn
