/*
 * Checks the tables that hold n-grams of one order each, and the count sets that join such tables
 * with a word list, down to the text and binary files written from them. The count-set tests start
 * from a few sentences, where word ids follow first appearance and the table at index k holds
 * order k + 1. Table lookups return an index, and that index reaches the count, so an n-gram has
 * to be found or added before its count is touched.
 */
#include "lm/counts/ngram_counts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/paths.h"

namespace vrn {
namespace {

using Ids = std::vector<uint64_t>;

TEST(NgramTable, GrowsFromOneSlotAndFindsEveryNgram) {
  Owned<ngramTable> table = new_ngramTable(2);
  EXPECT_EQ(table->Sz, 1u);
  EXPECT_EQ(find_ngram(*table, Ids{0, 1}.data()), kNoNgram);
  for (uint64_t i = 0; i < 300; ++i) {
    // The second id differs each time, so these are 300 different n-grams although the first id
    // repeats. Each new one gets the next index.
    const Ids ids{i % 17, i};
    EXPECT_EQ(find_or_add_ngram(*table, ids.data()), i);
    table->c[i] += 1;
  }
  EXPECT_EQ(table->S, 300u);
  // Doubling from one slot, 256 would be too few for 300 n-grams, so the table stands at 512.
  EXPECT_EQ(table->Sz, 512u);
  for (uint64_t i = 0; i < 300; ++i) EXPECT_EQ(find_or_add_ngram(*table, Ids{i % 17, i}.data()), i);
  EXPECT_EQ(table->S, 300u);
}

TEST(NgramTable, RemovingTheEndWordKeepsNgramsThatEndWithIt) {
  constexpr uint64_t end = 9;
  Owned<ngramTable> table = new_ngramTable(2);
  const std::vector<Ids> ngrams = {{end, 1}, {1, end}, {2, 3}, {end, 4}, {3, end}, {end, end}};
  for (size_t i = 0; i < ngrams.size(); ++i) table->c[find_or_add_ngram(*table, ngrams[i].data())] = double(i + 1);
  // An n-gram goes if the word stands anywhere but last: {9, 1}, {9, 4} and {9, 9} go, the last
  // one although it also ends with 9. The others keep their counts but close up the gaps, so
  // lookups must lead to the new indexes.
  remove_ngrams_with_word(*table, end);
  ASSERT_EQ(table->S, 3u);
  std::map<Ids, double> left;
  for (uint64_t i = 0; i < table->S; ++i) {
    const auto ids = table->ids(i);
    left[Ids(ids.begin(), ids.end())] = table->c[i];
    EXPECT_EQ(find_ngram(*table, ids.data()), i);
  }
  EXPECT_EQ(left, (std::map<Ids, double>{{{1, end}, 2}, {{2, 3}, 3}, {{3, end}, 5}}));
  EXPECT_EQ(find_ngram(*table, Ids{end, 1}.data()), kNoNgram);
  // A removed n-gram added again gets the next free index and a count of 0, not the 1 it had
  // before.
  const uint64_t added = find_or_add_ngram(*table, Ids{end, 1}.data());
  EXPECT_EQ(added, 3u);
  EXPECT_EQ(table->c[added], 0.0);

  Owned<ngramTable> unigrams = new_ngramTable(1);
  find_or_add_ngram(*unigrams, Ids{end}.data());
  remove_ngrams_with_word(*unigrams, end);
  EXPECT_EQ(unigrams->S, 1u);
}

// A count set of the sentences, each n-gram counted once per occurrence.
Owned<ngramCounts> countSentences(const std::vector<std::vector<const char*>>& sentences, uint16_t K) {
  Owned<ngramCounts> counts = new_ngramCounts(K, 4);
  std::map<std::string, uint64_t> ids;
  for (uint16_t k = 0; k < K; ++k) counts->g[k] = new_ngramTable(k + 1);
  for (const auto& sentence : sentences) {
    Ids sentenceIds;
    for (const char* word : sentence) {
      // The map numbers the words itself, so a new word must be added to the count set at the same
      // moment for the two numberings to match: "<s>" 0, "a" 1, "b" 2 for a first sentence <s> a
      // b.
      auto [it, isNew] = ids.emplace(word, ids.size());
      if (isNew) add_word_ngramCounts(counts.get(), word);
      sentenceIds.push_back(it->second);
    }
    for (uint16_t n = 1; n <= K; ++n) {
      // Written as a sum because size() - n would wrap round to a huge number for a sentence
      // shorter than n.
      for (size_t s = 0; s + n <= sentenceIds.size(); ++s) {
        counts->g[n - 1]->c[find_or_add_ngram(*counts->g[n - 1], sentenceIds.data() + s)] += 1;
      }
    }
  }
  find_boundaries(counts->t.get(), "<s>", "</s>");
  return counts;
}

TEST(NgramCounts, FixingRebuildsLowerOrdersFromTheTopOrder) {
  Owned<ngramCounts> counts =
      countSentences({{"<s>", "a", "b", "</s>"}, {"<s>", "a", "a", "</s>"}, {"<s>", "b", "</s>"}}, 3);
  std::vector<std::vector<double>> before;
  for (const auto& table : counts->g) before.emplace_back(table->c.begin(), table->c.begin() + table->S);
  // Every n-gram of these sentences but the sentence ends' is a prefix or a suffix of one above it.
  fix_ngram_counts(counts.get(), 0);
  const uint64_t a = 1;
  const uint64_t b = 2;
  const ngramTable& bigrams = *counts->g[1];
  const ngramTable& unigrams = *counts->g[0];
  EXPECT_EQ(bigrams.c[find_ngram(bigrams, Ids{0, a}.data())], 2);  // <s> a begins two trigrams.
  EXPECT_EQ(bigrams.c[find_ngram(bigrams, Ids{a, b}.data())], 1);  // a b ends one: <s> a b.
  EXPECT_EQ(unigrams.c[0], 3);                                     // <s> begins three bigrams.
  EXPECT_EQ(unigrams.c[a], 3);                                     // a ends <s> a, <s> a, a a.
  EXPECT_EQ(counts->g[2]->c[0], before[2][0]);

  fix_ngram_counts(counts.get(), 0.5);
  EXPECT_EQ(counts->g[2]->c[0], before[2][0] + 0.5);

  test::ConsoleCapture capture;
  Owned<ngramCounts> deep = new_ngramCounts(4, 0);
  fix_ngram_counts(deep.get(), 1);
  EXPECT_EQ(capture.out, "Error! Don't know how to fix counts beyond trigrams!\n");
}

TEST(NgramCounts, AMissingLowerNgramIsReportedAndCountsNowhere) {
  Owned<ngramCounts> counts = countSentences({{"a", "b"}}, 2);
  // Id 7 has no word, so the bigram's right half has no unigram. Its index is set to S, one past
  // the last n-gram, while the left half, b, is found at 1.
  counts->g[1]->c[find_or_add_ngram(*counts->g[1], Ids{1, 7}.data())] = 4;
  test::ConsoleCapture capture;
  Vector<uint64_t> left;
  Vector<uint64_t> right;
  get_lower_ngram_inds(counts->g[1].get(), counts->g[0].get(), counts->t.get(), &left, &right);
  EXPECT_EQ(capture.out, "Error! Cannot find 1-lower order right ngram for --> b N/A\n");
  EXPECT_EQ(right[1], counts->g[0]->S);
  EXPECT_EQ(left[1], 1u);
}

TEST(NgramCounts, TextFilesRoundInIntegerModeAndNameUnknownIds) {
  test::TempDir dir;
  Owned<ngramCounts> counts = countSentences({{"a", "b"}}, 2);
  // In integer mode 2.5 rounds up to 3, 2.4999 goes down to 2, -1 and NaN become 0, and 1e300
  // stops at the largest 64-bit unsigned value. In real mode -1 is kept and NaN is still 0. The
  // ids from 10 on have no word and print as (null).
  const double values[] = {2.5, 2.4999, -1, std::numeric_limits<double>::quiet_NaN(), 1e300};
  std::string expected;
  for (size_t i = 0; i < std::size(values); ++i) {
    counts->g[1]->c[find_or_add_ngram(*counts->g[1], Ids{0, 10 + i}.data())] = values[i];
  }
  counts->g[0]->c[0] = 3;
  ASSERT_TRUE(ngramsToTextFile(counts.get(), (dir / "c.txt").c_str(), 1));
  EXPECT_EQ(test::readFile(dir / "c.txt"),
            "a 3\nb 1\na b 1\na (null) 3\na (null) 2\na (null) 0\na (null) 0\na (null) 18446744073709551615\n");
  ASSERT_TRUE(ngramsToTextFile(counts.get(), (dir / "c.txt").c_str(), 0));
  const std::string real = test::readFile(dir / "c.txt");
  EXPECT_EQ(real.substr(0, 35), "a 3.000000\nb 1.000000\na b 1.000000\n");
  EXPECT_NE(real.find("a (null) -1.000000\na (null) 0.000000\na (null) 1000000"), std::string::npos);
}

TEST(NgramCounts, BinaryFilesHoldWordsOrdersAndRecords) {
  test::TempDir dir;
  Owned<ngramCounts> counts = countSentences({{"a", "b"}}, 2);
  counts->g[1]->c[0] = 2.5;
  ASSERT_TRUE(ngramsToBinaryFile(counts.get(), (dir / "c.bin").c_str(), 1));
  const std::string bytes = test::readFile(dir / "c.bin");
  // The number of words in eight bytes, low byte first, then each word as a two-byte length and
  // its letters, then the number of orders in two bytes: 8 + 3 + 3 + 2 = 16. The length is given
  // because of the zero bytes.
  std::string expected("\2\0\0\0\0\0\0\0\1\0a\1\0b\2\0", 16);
  auto append = [&](auto value) { expected.append(reinterpret_cast<const char*>(&value), sizeof value); };
  // Each order follows as its number, its number of n-grams and the records: one id per word, then
  // the count as a double. The 2.5 is written as 3.0, as integer mode is on.
  append(uint16_t{1}), append(uint64_t{2});
  append(uint64_t{0}), append(1.0), append(uint64_t{1}), append(1.0);
  append(uint16_t{2}), append(uint64_t{1});
  append(uint64_t{0}), append(uint64_t{1}), append(3.0);
  EXPECT_EQ(bytes, expected);
}

TEST(NgramCounts, ABinaryFileWithABadWordSectionIsNotLeftBehind) {
  test::TempDir dir;
  Owned<ngramCounts> counts = countSentences({{"a", "b"}}, 1);
  // An empty word makes the word section fail, and with it the whole file: two messages, the inner
  // one first, and no file.
  counts->t->words[1].reset();
  test::ConsoleCapture capture;
  EXPECT_FALSE(ngramsToBinaryFile(counts.get(), (dir / "c.bin").c_str(), 0));
  EXPECT_EQ(capture.out,
            "Error2! write_binary_wordTable-> Empty word i=1\nError! Cannot create " + (dir / "c.bin") + "\n");
  EXPECT_FALSE(std::ifstream(dir / "c.bin").good());
  capture.clear();
  EXPECT_FALSE(ngramsToTextFile(counts.get(), (dir / "no/such/c.txt").c_str(), 0));
  EXPECT_EQ(capture.out, "Error! Cannot create " + (dir / "no/such/c.txt") + "\n");
}

TEST(NgramCounts, ACountFileThatCannotBeWrittenWholeIsNotLeftBehind) {
  test::TempDir dir;
  Owned<ngramCounts> counts = countSentences({{"a", "b"}}, 2);
  for (uint64_t id = 0; id < 200; ++id) find_or_add_ngram(*counts->g[1], Ids{0, id}.data());
  // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored, it
  // lets the write fail with an error instead, which the functions have to notice.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  limited.rlim_cur = 256;  // Less than either file needs.
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool text = true;
  bool binary = true;
  std::string out;
  {
    test::ConsoleCapture capture;
    text = ngramsToTextFile(counts.get(), (dir / "c.txt").c_str(), 1);
    binary = ngramsToBinaryFile(counts.get(), (dir / "c.bin").c_str(), 1);
    out = capture.out;
  }
  // Limit and handler are put back before the results are checked, as the limit holds for every
  // file the process writes, and a failed ASSERT in between would return with it still set.
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(text);
  EXPECT_FALSE(binary);
  EXPECT_EQ(out, "Error! Cannot create " + (dir / "c.txt") + "\nError! Cannot create " + (dir / "c.bin") + "\n");
  EXPECT_FALSE(std::ifstream(dir / "c.txt").good());
  EXPECT_FALSE(std::ifstream(dir / "c.bin").good());
}

}  // namespace
}  // namespace vrn
