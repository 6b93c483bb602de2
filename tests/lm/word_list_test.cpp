/*
 * Checks how a word list numbers its words, which words it refuses, and how it is filled from
 * binary sections, vocabulary files, plain text and text counts. Most tests write a small file to
 * a temporary directory, build a list from it and compare the words in order, because a word's
 * position is its id. Tests of failures create a console capture before the call and compare what
 * was printed. The last test covers the sort that keeps ids paired with their counts.
 */
#include "lm/words/word_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/stream/file_streams.h"
#include "lm/counts/ngram_counts.h"
#include "support/console_capture.h"
#include "support/paths.h"

namespace vrn {
namespace {

// Copies the words in id order, so that comparing two results checks both the spelling and the
// numbering.
std::vector<std::string> wordsOf(const lm_wordlist& list) {
  return std::vector<std::string>(list.words.begin(), list.words.end());
}

TEST(WordList, IdsFollowFirstAppearanceAndReservedWordsAreRemembered) {
  Owned<lm_wordlist> list = wordlist_new_32(2);
  // Starts at neither 0 nor 1, so the check below proves that the call wrote it.
  uint8_t isNew = 9;
  EXPECT_EQ(add_word_32(list.get(), "a", &isNew), 0u);
  EXPECT_EQ(isNew, 1);
  EXPECT_EQ(add_word_32(list.get(), "b", nullptr), 1u);
  EXPECT_EQ(add_word_32(list.get(), "a", &isNew), 0u);
  EXPECT_EQ(isNew, 0);
  EXPECT_EQ(add_word_32(list.get(), "x", nullptr), 2u);
  EXPECT_EQ(add_word_32(list.get(), "<unk>", nullptr), 3u);
  EXPECT_EQ(list->count, 4u);
  EXPECT_GE(list->allocated, 4u);
  EXPECT_EQ(list->unkId, 3u);
  EXPECT_EQ(list->bosId, kNoId);
  // With the last argument true the word is only looked up: an unknown one gives kNoId and the
  // count stays at 4.
  EXPECT_EQ(add_word_base_32(list.get(), "new", nullptr, true), kNoId);
  EXPECT_EQ(list->count, 4u);
  EXPECT_EQ(wordlist_new_32(0), nullptr);

  const Owned<lm_wordlist> copy = wordlist_copy_32(list.get());
  EXPECT_EQ(wordsOf(*copy), wordsOf(*list));
  EXPECT_EQ(copy->unkId, 3u);
  // Ids 2 and 0 give "x a"; 77 lies beyond the four words and is left out without a gap.
  const uint32_t ids[] = {2, 0, 77};
  EXPECT_EQ(*wordids_to_string_32(list.get(), ids, 3), "x a");
}

TEST(WordList, WordsAboveFiveHundredBytesAreRefused) {
  Owned<lm_wordlist> list = wordlist_new_32(10);
  // 500 bytes is the longest word accepted, and 501 the first length refused.
  const std::string longest(500, 'a');
  const std::string tooLong(501, 'b');
  EXPECT_EQ(add_word_32(list.get(), longest.c_str(), nullptr), 0u);
  test::ConsoleCapture capture;
  EXPECT_EQ(add_word_32(list.get(), tooLong.c_str(), nullptr), kNoId);
  // The message quotes the start of the word only.
  EXPECT_EQ(capture.out,
            "add_word_base_32 --> Error! Very long word (501 characters): " + tooLong.substr(0, 64) + "...\n");
  // The refused word took no id.
  EXPECT_EQ(list->count, 1u);
}

TEST(WordList, ABinaryWordSectionReadsBackUnderTheSameIds) {
  test::TempDir dir;
  Owned<ngramCounts> counts = new_ngramCounts(1, 0);
  for (const char* word : {"<s>", "the", "</s>", "cat", "<unk>"}) add_word_ngramCounts(counts.get(), word);
  counts->g[0] = new_ngramTable(1);
  ASSERT_TRUE(ngramsToBinaryFile(counts.get(), (dir / "c.bin").c_str(), 0));
  const Owned<lm_wordlist> list = wordlist_for_counts_32(0, (dir / "c.bin").c_str(), 1, nullptr);
  ASSERT_TRUE(list);
  EXPECT_EQ(wordsOf(*list), (std::vector<std::string>{"<s>", "the", "</s>", "cat", "<unk>"}));
  EXPECT_EQ(list->bosId, 0u);
  EXPECT_EQ(list->eosId, 2u);
  EXPECT_EQ(list->unkId, 4u);
  // A null path makes the in-memory counts the source; both routes have to give the same ids.
  const Owned<lm_wordlist> fromTable = wordlist_for_counts_32(0, nullptr, 0, counts.get());
  EXPECT_EQ(wordsOf(*fromTable), wordsOf(*list));
}

// Returns null when the section is refused. The list is used after the temporary directory's
// object is gone.
Owned<lm_wordlist> readBinary(const std::string& bytes) {
  test::TempDir dir;
  test::writeFile(dir / "w.bin", bytes);
  return wordlist_for_counts_32(0, (dir / "w.bin").c_str(), 1, nullptr);
}

TEST(WordList, ABadWordSectionStopsAtItsFirstBadRecord) {
  // An eight-byte count, low byte first, then for each word a two-byte length and its letters: 8 +
  // 3 + 3 = 14 bytes. The size is passed because the literal holds zero bytes, at which a plain C
  // string would end.
  const std::string good("\2\0\0\0\0\0\0\0\1\0a\1\0b", 14);
  EXPECT_EQ(readBinary(good)->count, 2u);
  EXPECT_EQ(readBinary(std::string("\3\0\0\0\1\0\0\0\1\0a\1\0b\1\0c", 17))->count, 3u);  // Only the low half counts.
  // In order: a count of zero, a file too short for the count, a count far above the words
  // present, a word of length 0, a word cut short, and a repeated word. The huge count fails at
  // the first missing record.
  const struct {
    std::string bytes;
    const char* message;
  } cases[] = {
      {std::string(8, '\0'), "Error! countsfile_binary_to_wordlist_stream-> failed to read dict_size\n"},
      {std::string(3, '\1'),
       "Error! countsfile_binary_to_wordlist_stream-> cannot read dict_size\n"
       "Error! countsfile_binary_to_wordlist_stream-> failed to read dict_size\n"},
      {std::string("\xff\xff\xff\xff\0\0\0\0\1\0a", 11), "Error! read_next_word_stream cannot read wlen\n"},
      {std::string("\2\0\0\0\0\0\0\0\0\0\1\0a", 13), "Error! read_next_word_stream found 0 length word\n"},
      {std::string("\1\0\0\0\0\0\0\0\5\0ab", 12), "Error! read_next_word_stream cannot read word\n"},
      {std::string("\2\0\0\0\0\0\0\0\1\0a\1\0a", 14), "Error! new_wordlist cannot add this word\n"},
  };
  for (const auto& c : cases) {
    test::ConsoleCapture capture;
    EXPECT_EQ(readBinary(c.bytes), nullptr);
    EXPECT_EQ(capture.out, c.message);
  }
  // Every cut of a good section fails with one message.
  for (size_t length = 0; length < good.size(); ++length) {
    test::ConsoleCapture capture;
    EXPECT_EQ(readBinary(good.substr(0, length)), nullptr) << length;
    // Two lines are allowed because a cut inside the count prints two, as the three-byte case
    // above does.
    EXPECT_LE(std::count(capture.out.begin(), capture.out.end(), '\n'), 2);
  }
}

TEST(WordList, VocabularyWordsStayWholeAndRepeatsAreRefused) {
  test::TempDir dir;
  // A zero byte ends each word, so the space in "new york" is part of the word. The final "cut"
  // has no zero byte after it and is dropped.
  test::writeFile(dir / "v", std::string("<unk>\0<s>\0</s>\0new york\0cut", 27));
  const Owned<lm_wordlist> list = wordlist_from_vocab_32((dir / "v").c_str());
  ASSERT_TRUE(list);
  EXPECT_EQ(wordsOf(*list), (std::vector<std::string>{"<unk>", "<s>", "</s>", "new york"}));
  EXPECT_EQ(list->unkId, 0u);
  // A repeated word and an empty word between two zero bytes both refuse the whole list, with the
  // same message.
  for (const std::string& bad : {std::string("a\0a\0", 4), std::string("a\0\0b\0", 5)}) {
    test::writeFile(dir / "v", bad);
    test::ConsoleCapture capture;
    EXPECT_EQ(wordlist_from_vocab_32((dir / "v").c_str()), nullptr);
    EXPECT_EQ(capture.out, "Error! new_wordlist cannot add this word\n");
  }
  test::ConsoleCapture capture;
  EXPECT_EQ(wordlist_from_vocab_32((dir / "none").c_str()), nullptr);
  // Only the first 16 characters are compared, since the temporary path may follow them.
  EXPECT_EQ(capture.err.substr(0, 16), "Could not open: ");
}

TEST(WordList, TextFilesGiveEveryTokenAndTheirLastLineToo) {
  test::TempDir dir;
  // The carriage return is no part of "a", the double space gives no empty word, and the empty
  // line is not counted. "d" counts as a line without a newline, which makes three.
  test::writeFile(dir / "t", "b a\r\n\nc  b\nd");
  uint64_t lines = 0;
  const Owned<lm_wordlist> list = wordlist_from_lines_32((dir / "t").c_str(), 0, "<s>", "</s>", nullptr, &lines);
  EXPECT_EQ(wordsOf(*list), (std::vector<std::string>{"<s>", "</s>", "b", "a", "c", "d"}));
  EXPECT_EQ(lines, 3u);
  EXPECT_EQ(count_text_lines((dir / "t").c_str()), 3u);

  // The last field of a line is its count and the fields before it are words, parted by spaces or
  // tabs. "a b 2" therefore adds a and b, but not 2.
  test::writeFile(dir / "c", "a 3\na b 2\nb\t1.5\nc 2");
  const Owned<lm_wordlist> fromCounts = wordlist_from_text_counts_32((dir / "c").c_str(), 0);
  EXPECT_EQ(wordsOf(*fromCounts), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(WordList, MostCommonWordsAreRankedOverTheWholeTextAndFiltered) {
  test::TempDir dir;
  // The counts are a 2, b 3, c 1 and d 4, so a limit of two keeps d and then b.
  test::writeFile(dir / "t", "a b\nb c\nb a\nd d d d");
  const Owned<lm_wordlist> top =
      get_unique_words_most_common((dir / "t").c_str(), nullptr, 2, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(wordsOf(*top), (std::vector<std::string>{"d", "b"}));  // d, first seen last, counts most.

  // The limit of 4 covers the text's words only: <s> comes on top and makes five.
  const Owned<lm_wordlist> all =
      get_unique_words_most_common((dir / "t").c_str(), nullptr, 4, "<s>", nullptr, nullptr, nullptr);
  EXPECT_EQ(wordsOf(*all), (std::vector<std::string>{"<s>", "a", "b", "c", "d"}));  // Short lists keep file order.

  test::writeFile(dir / "f", "a c\n");
  uint64_t lines = 0;
  const Owned<lm_wordlist> filtered =
      get_unique_words_most_common((dir / "t").c_str(), (dir / "f").c_str(), 4, "<s>", nullptr, nullptr, &lines);
  EXPECT_EQ(wordsOf(*filtered), (std::vector<std::string>{"<s>", "a", "c"}));
  // The text's four lines and the filter file's one are added together.
  EXPECT_EQ(lines, 5u);
}

TEST(WordList, Sort2SortsAscendingAndMovesTheIdsAlong) {
  std::mt19937 random(7);
  for (const size_t n : {0u, 1u, 6u, 7u, 8u, 100u, 5000u}) {
    std::vector<float> values(n);
    std::vector<uint32_t> ids(n);
    // Only 50 different values, so the longer arrays hold many ties. Small whole numbers are exact
    // as floats, which lets the checks below use plain equality.
    for (size_t i = 0; i < n; ++i) values[i] = float(random() % 50), ids[i] = uint32_t(i);
    const std::vector<float> original = values;
    sort_counts_with_ids(values.data(), ids.data(), uint32_t(n));
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << n;
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(original[ids[i]], values[i]);
    // Sorted, the ids must be 0 to n-1 again. The pair check alone would miss an id used twice
    // among equal values.
    std::sort(ids.begin(), ids.end());
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(ids[i], i);
  }
}

}  // namespace
}  // namespace vrn
