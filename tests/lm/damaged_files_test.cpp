// Damaged and hostile files: each gives a message and a code, and nothing worse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lm/counts/merge_counts.h"
#include "lm/counts/ngram_counts.h"
#include "lm/katz/kenlm_counts.h"
#include "support/console_capture.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

std::string data(const std::string& name) { return test::readFile(test::sourcePath("tests/lm/data/kenlm-" + name)); }

// Makes a small sound file with three words, one unigram and one bigram, as raw material for the
// damage.
std::string binaryCountFile(const test::TempDir& dir) {
  Owned<ngramCounts> counts = new_ngramCounts(2, 0);
  for (const char* word : {"<s>", "a", "</s>"}) add_word_ngramCounts(counts.get(), word);
  for (uint16_t k = 0; k < 2; ++k) counts->g[k] = new_ngramTable(k + 1);
  const uint64_t bigram[] = {0, 1};
  counts->g[1]->c[find_or_add_ngram(*counts->g[1], bigram)] = 2;
  // The table is of order 1, so only the first id of the array counts: this is the unigram <s>,
  // not the bigram.
  counts->g[0]->c[find_or_add_ngram(*counts->g[0], bigram)] = 1;
  EXPECT_TRUE(ngramsToBinaryFile(counts.get(), (dir / "counts.bin").c_str(), 0));
  return test::readFile(dir / "counts.bin");
}

// Every cut of the bytes, and every byte flipped.
template <typename Check>
void everyDamage(const std::string& bytes, Check check) {
  for (size_t length = 0; length < bytes.size(); ++length) check(bytes.substr(0, length), true);
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string flipped = bytes;
    flipped[at] = static_cast<char>(~flipped[at]);
    check(flipped, false);
  }
}

TEST(DamagedLmFiles, CutOrFlippedWordSectionsAreRefusedWithOneMessage) {
  test::TempDir dir;
  const std::string bytes = binaryCountFile(dir);
  // The word section is 22 bytes long: 8 for the number of words, then 2 + 3, 2 + 1 and 2 + 4 for
  // the three words. Only cuts have to be refused, since a flipped letter may simply give another
  // word.
  everyDamage(bytes.substr(0, 8 + 5 + 3 + 6), [&](const std::string& damaged, bool cut) {
    test::writeFile(dir / "w", damaged);
    test::ConsoleCapture capture;
    const Owned<lm_wordlist> list = wordlist_for_counts_32(0, (dir / "w").c_str(), 1, nullptr);
    if (cut) {
      EXPECT_EQ(list, nullptr);
      EXPECT_NE(capture.out.find("Error!"), std::string::npos);
      EXPECT_LE(std::count(capture.out.begin(), capture.out.end(), '\n'), 2);
    }
  });
}

TEST(DamagedLmFiles, VocabulariesAndTextCountsOfAnyBytesAreReadOrRefused) {
  test::TempDir dir;
  const std::string vocabulary = data("tiny-3.vocab");
  everyDamage(vocabulary, [&](const std::string& damaged, bool) {
    test::writeFile(dir / "v", damaged);
    test::ConsoleCapture capture;
    const Owned<lm_wordlist> list = wordlist_from_vocab_32((dir / "v").c_str());
    // A flipped byte can still leave a readable vocabulary, so a list is accepted; without one,
    // exactly this message must appear.
    if (!list) {
      EXPECT_EQ(capture.out, "Error! new_wordlist cannot add this word\n");
    }
  });
  const std::string text = "<s>\t10\n</s> 10\na b\t2.5\nb nan\nc -1\nd 1e300\n";
  everyDamage(text, [&](const std::string& damaged, bool) {
    test::writeFile(dir / "t", damaged);
    test::ConsoleCapture capture;
    // Bad lines must not cost the whole list: a list comes back for each damaged text, whereas
    // merging the same file may fail, provided it says so.
    EXPECT_TRUE(wordlist_from_text_counts_32((dir / "t").c_str(), 0));
    const std::string input = dir / "t";
    const char* inputs[] = {input.c_str()};
    const double weights[] = {2};
    const int merged = merge_count_files(inputs, (dir / "m").c_str(), weights, nullptr, 0, 2, 1);
    if (merged != 0) {
      EXPECT_NE((capture.out + capture.err).find("Error!"), std::string::npos);
    }
  });
}

// A count that is no count is refused by the file and line; a large one is written as the number it is.
TEST(DamagedLmFiles, MergingRefusesCountsThatAreNoCounts) {
  test::TempDir dir;
  const std::string input = dir / "t";
  const char* inputs[] = {input.c_str()};
  for (const char* count : {"nan", "-1", "inf", "-inf"}) {
    SCOPED_TRACE(count);
    test::writeFile(input, std::string("a 2\n\nb ") + count + "\nc 3\n");
    test::ConsoleCapture capture;
    EXPECT_EQ(merge_count_files(inputs, (dir / "m").c_str(), {}, nullptr, 0, 1, 0), 1);
    EXPECT_EQ(capture.err, "Error! " + input + ", line 3 (b " + count + "): the count is not a count\n");
  }
  test::writeFile(input, "a 0\nc 1e300\n");
  ASSERT_EQ(merge_count_files(inputs, (dir / "m").c_str(), {}, nullptr, 0, 1, 0), 0);
  const std::string merged = test::readFile(dir / "m");
  // A count of 0 comes out as 1. The six characters checked end with the tab before the second
  // number.
  EXPECT_EQ(merged.substr(0, 6), "a\t1\nc\t");
  // 1e300 written out in full has 301 digits, followed by the line end; an exponent or a cut
  // number would be shorter.
  EXPECT_EQ(merged.size(), 6u + 301u + 1u);
}

TEST(DamagedLmFiles, LongLinesAreTakenWhole) {
  test::TempDir dir;
  const std::string word(1 << 20, 'w');
  // The last line has no line end and no count. Read as counts, only "short" is kept; read as
  // plain lines below, all three are different entries and all are kept.
  test::writeFile(dir / "t", word + " 3\nshort 2\n" + word);
  test::ConsoleCapture capture;
  const Owned<lm_wordlist> counted = wordlist_from_text_counts_32((dir / "t").c_str(), 0);
  EXPECT_EQ(counted->count, 1u);  // The long word is refused; the next line is still read.
  EXPECT_NE(capture.out.find("Very long word (1048576 characters)"), std::string::npos);
  // The message gives the length of the word, and this limit makes sure that the word itself is
  // not printed.
  EXPECT_LT(capture.out.size(), 200u);
  uint64_t lines = 0;
  EXPECT_EQ(wordlist_from_lines_32((dir / "t").c_str(), 0, nullptr, nullptr, nullptr, &lines)->count, 3u);
  EXPECT_EQ(lines, 3u);
}

TEST(DamagedLmFiles, CutOrFlippedKenlmRecordsGiveACode) {
  test::TempDir dir;
  test::writeFile(dir / "v", data("tiny-3.vocab"));
  const std::string counts = data("tiny-3.counts");
  everyDamage(counts, [&](const std::string& damaged, bool cut) {
    test::writeFile(dir / "c", damaged);
    test::QuietConsole quiet;
    const bool failed = zarn_convert_kenlm_counts((dir / "c").c_str(), (dir / "o").c_str(), (dir / "v").c_str(), 3);
    const bool simpleFailed =
        zarn_convert_kenlm_counts_simple((dir / "c").c_str(), (dir / "o").c_str(), (dir / "v").c_str(), 3);
    zarn_lm_error err;
    zarn_split_kenlm_counts((dir / "c").c_str(), (dir / "s").c_str(), nullptr, 3, (dir / "v").c_str(), nullptr, 1,
                            nullptr, 0, 0, -1, &err);
    if (cut) {
      // Records take 20 bytes, so a cut at a multiple of 20 merely leaves fewer of them and must
      // succeed, including the cut to 0 bytes. A cut to 7 bytes ends inside a record and must fail
      // in all three functions, with code 12 from the splitter.
      const bool whole = damaged.size() % 20 == 0;
      EXPECT_EQ(failed, !whole) << damaged.size();
      EXPECT_EQ(simpleFailed, !whole);
      EXPECT_EQ(err.code, whole ? 0u : 12u);
    } else {
      // A flipped byte may or may not matter, so no fixed result is expected; the simple converter
      // and the splitter only have to agree on whether the file is bad.
      EXPECT_EQ(simpleFailed, err.code != 0);
    }
  });
}

}  // namespace
}  // namespace vrn
