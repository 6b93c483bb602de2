/*
 * Turns binary n-gram count files and their vocabularies into text counts, whole or split into
 * bucket files, and compares most results with counts made from the sentences themselves or
 * written by hand. A record holds a 32-bit id for each word and then a 64-bit count, so a trigram
 * takes 20 bytes. A vocabulary is a run of zero-terminated words, and a word's place in it is its
 * id. The two conversions return true on failure and print the code, while the splitter puts its
 * code in a record.
 */
#include "lm/katz/kenlm_counts.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <csignal>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

using test::NgramCounts;

std::string data(const std::string& name) { return test::sourcePath("tests/lm/data/kenlm-" + name); }

// Lines without a word are skipped, as they would otherwise be padded and counted as sentences.
std::vector<std::string> sentencesOf(const std::string& name) {
  std::vector<std::string> sentences;
  std::istringstream in(test::readFile(data(name)));
  for (std::string line; std::getline(in, line);) {
    if (!test::tokens(line).empty()) sentences.push_back(line);
  }
  return sentences;
}

// The counts as the fixtures pad their sentences: n - 1 starts and one end.
NgramCounts paddedCounts(const std::string& text, size_t n, size_t lo, size_t hi) {
  return test::plainCounts(sentencesOf(text), lo, hi, std::vector<std::string>(n - 1, "<s>"), {"</s>"});
}

// Drops the n-grams that begin with two starts, such as "<s> <s> pie" from the padding for n = 3.
// For n = 2 the padding is a single start and gives no match. erase returns the next element,
// which keeps the loop valid while it removes.
NgramCounts withoutLeadingPads(NgramCounts counts) {
  for (auto it = counts.begin(); it != counts.end();) {
    it = it->first.rfind("<s> <s>", 0) == 0 ? counts.erase(it) : std::next(it);
  }
  return counts;
}

TEST(KenlmCounts, TheFullConversionWritesTheRecordsAndNotTheirContexts) {
  test::TempDir dir;
  for (const std::string& name : {std::string("tiny"), std::string("corpus")}) {
    for (const uint16_t n : {2, 3}) {
      const std::string prefix = name + "-" + std::to_string(n);
      {
        test::QuietConsole quiet;
        // False means success. The file is compared with the n-grams of length n alone, so a
        // context written along with them would fail the test. Those that begin with padding are
        // expected in it.
        ASSERT_FALSE(zarn_convert_kenlm_counts(data(prefix + ".counts").c_str(), (dir / prefix).c_str(),
                                               data(prefix + ".vocab").c_str(), n));
      }
      EXPECT_EQ(test::countLines(test::readFile(dir / prefix), '\t'), paddedCounts(name + ".txt", n, n, n)) << prefix;
    }
  }
  test::ConsoleCapture capture;
  // A null output path is accepted here. The mismatch messages come from a conversion that still
  // succeeds, so an "Error!" line in the console text is not by itself a sign of failure.
  ASSERT_FALSE(zarn_convert_kenlm_counts(data("tiny-3.counts").c_str(), nullptr, data("tiny-3.vocab").c_str(), 3));
  EXPECT_NE(capture.out.find("Error! Cannot match total 2-gram counts using 1-gram children ngram indices"),
            std::string::npos);
  EXPECT_NE(capture.out.find("Error! Cannot match total 3-gram counts using 2-gram children ngram indices"),
            std::string::npos);
}

TEST(KenlmCounts, TheSimpleConversionGivesEachRecordAndItsPrefixes) {
  test::TempDir dir;
  for (const uint16_t n : {2, 3}) {
    const std::string prefix = "corpus-" + std::to_string(n);
    ASSERT_FALSE(zarn_convert_kenlm_counts_simple(data(prefix + ".counts").c_str(), (dir / prefix).c_str(),
                                                  data(prefix + ".vocab").c_str(), n));
    const NgramCounts all = test::countLines(test::readFile(dir / prefix), '\t');
    // This output also holds shorter n-grams, so those of full length are picked out before the
    // comparison.
    NgramCounts top;
    for (const auto& [ngram, count] : all) {
      if (test::tokens(ngram).size() == n) top[ngram] = count;
    }
    EXPECT_EQ(top, withoutLeadingPads(paddedCounts("corpus.txt", n, n, n))) << n;
    const auto sentences = static_cast<double>(sentencesOf("corpus.txt").size());
    // Each sentence has one end and, with the extra padding left out, one start.
    EXPECT_EQ(all.at("</s>"), sentences);
    EXPECT_EQ(all.at("<s>"), sentences);
  }

  // The length is passed because the text contains zero bytes, at which a plain literal would
  // stop. By their places "<s>" is 1, "a" is 3 and "b" is 4.
  test::writeFile(dir / "vocab", std::string("<unk>\0<s>\0</s>\0a\0b\0", 19));
  // The last two numbers are the halves of the 64-bit count, low half first, as a little-endian
  // machine stores it.
  const uint32_t record[] = {1, 3, 4, 4, 0};  // <s> a b, counted 4.
  test::writeFile(dir / "one", std::string(reinterpret_cast<const char*>(record), 20));
  ASSERT_FALSE(
      zarn_convert_kenlm_counts_simple((dir / "one").c_str(), (dir / "out").c_str(), (dir / "vocab").c_str(), 3));
  // One record gives three lines, each with the record's own count: "<s> a b" itself and its
  // prefixes "<s> a" and "<s>".
  EXPECT_EQ(test::readFile(dir / "out"), "<s> a\t4\n<s> a b\t4\n<s>\t4\n");
}

// Collects the lines of each file under its name. A multiset leaves the order of lines open but
// still counts repeats, such as "</s> </s>|1", which is expected twice.
std::map<std::string, std::multiset<std::string>> bucketFiles(const std::string& dir) {
  std::map<std::string, std::multiset<std::string>> files;
  DIR* listing = opendir(dir.c_str());
  while (dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name[0] == '.') continue;
    std::istringstream in(test::readFile(dir + "/" + name));
    for (std::string line; std::getline(in, line);) files[name].insert(line);
  }
  closedir(listing);
  return files;
}

TEST(KenlmCounts, TheSplitterBucketsRecordsByTheirFirstLetters) {
  test::TempDir dir;
  // Buckets are numbered in the order in which their letters first turn up, not by the alphabet: p
  // gets 0 and a gets 4. Equal n-grams from separate records stay on separate lines, with their
  // counts not added up.
  zarn_lm_error err;
  {
    test::QuietConsole quiet;
    zarn_split_kenlm_counts(data("tiny-2.counts").c_str(), (dir.path() + "/b").c_str(), "txt", 2,
                            data("tiny-2.vocab").c_str(), nullptr, 1, nullptr, 0, 0, -1, &err);
  }
  ASSERT_EQ(err.code, 0u);
  // The first record, pie </s>, opens the buckets of "p" and, for its end, of "<", which <s> shares.
  const std::map<std::string, std::multiset<std::string>> expected = {
      {"b000000000.txt", {"pie </s>|2"}},
      {"b00000001.txt", {"</s> </s>|2", "</s> </s>|1", "</s> </s>|1", "<s> apple|2", "<s> avocado|1", "<s> banana|1"}},
      {"b00000002.txt", {"toast </s>|1"}},
      {"b00000003.txt", {"split </s>|1"}},
      {"b00000004.txt", {"apple pie|2", "avocado toast|1"}},
      {"b00000005.txt", {"banana split|1"}},
  };
  EXPECT_EQ(bucketFiles(dir.path()), expected);
}

TEST(KenlmCounts, ABucketThatCouldNotBeWrittenFailsTheSplit) {
  test::TempDir dir;
  // Twelve words of twelve first letters, the first longer than a file may grow here: the eleventh bucket makes the
  // splitter close its files, and the first one fails then.
  std::string vocabulary("<unk>\0<s>\0</s>\0", 15);
  // A line with these 200 letters is past the limit of 100 bytes set below, while the one-letter
  // words stay well under it.
  vocabulary += std::string(200, 'a') + '\0';
  for (char c = 'b'; c <= 'l'; ++c) vocabulary += std::string(1, c) + '\0';
  test::writeFile(dir / "vocab", vocabulary);
  std::string records;
  for (const uint32_t id : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u}) {
    const uint64_t count = 1;
    records.append(reinterpret_cast<const char*>(&id), sizeof id).append(reinterpret_cast<const char*>(&count), 8);
  }
  test::writeFile(dir / "counts", records);
  // Passing the size limit raises SIGXFSZ, which ends the process by default. While the signal is
  // ignored, the write fails with an error that the splitter can report.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit previous{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  rlimit limited = previous;
  // Just the soft limit is lowered, so it can be raised again afterwards. The input files are
  // written before this, and no ASSERT stands between the lowering and the restoring, as an early
  // return would leave the limit in force for later tests.
  limited.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  zarn_lm_error err;
  {
    test::QuietConsole quiet;
    zarn_split_kenlm_counts((dir / "counts").c_str(), (dir / "b").c_str(), "txt", 1, (dir / "vocab").c_str(), nullptr,
                            1, nullptr, 0, 0, -1, &err);
  }
  setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_EQ(err.code, 31u);
}

TEST(KenlmCounts, BucketNamesHaveEightPlacesAndZeroNine) {
  EXPECT_EQ(split_file_name(3, "out/", "txt"), "out/00000003.txt");
  EXPECT_EQ(split_file_name(3, "out/", ".txt"), "out/00000003.txt");
  // Zero gets nine digits where 3 and 12 are padded to eight, so names do not all have one width.
  // A null suffix adds no dot, and a dot already in the suffix is not doubled.
  EXPECT_EQ(split_file_name(0, "", nullptr), "000000000");
  EXPECT_EQ(split_file_name(12, "p", "s"), "p00000012.s");
}

TEST(KenlmCounts, BadInputsGiveTheirCodes) {
  test::TempDir dir;
  const std::string counts = test::readFile(data("tiny-3.counts"));
  const std::string vocab = data("tiny-3.vocab");
  // One whole record of 20 bytes, then the three ids of the next one and 3 of the 8 bytes of its
  // count.
  test::writeFile(dir / "cut-count", counts.substr(0, 20 + 12 + 3));
  // Here the second record breaks off inside its second id.
  test::writeFile(dir / "cut-ids", counts.substr(0, 20 + 5));
  const uint32_t beyond[] = {1, 99, 2, 1, 0};
  test::writeFile(dir / "beyond", std::string(reinterpret_cast<const char*>(beyond), 20));
  const struct {
    std::string counts;
    const char* vocab;
    uint16_t n;
    int code;
  } cases[] = {
      {dir / "cut-count", vocab.c_str(), 3, 12}, {dir / "cut-ids", vocab.c_str(), 3, 12},
      {dir / "beyond", vocab.c_str(), 3, 5},     {dir / "none", vocab.c_str(), 3, 4},
      {data("tiny-3.counts"), "/none", 3, 4},    {data("tiny-3.counts"), vocab.c_str(), 0, 1},
  };
  for (const auto& c : cases) {
    const std::string code = "err.code=" + std::to_string(c.code) + "\n";
    test::ConsoleCapture capture;
    EXPECT_TRUE(zarn_convert_kenlm_counts(c.counts.c_str(), (dir / "out").c_str(), c.vocab, c.n)) << c.counts;
    EXPECT_NE(capture.out.find("Error! Failed in zarn_convert_kenlm_counts: " + code), std::string::npos) << c.counts;
    EXPECT_TRUE(zarn_convert_kenlm_counts_simple(c.counts.c_str(), (dir / "out").c_str(), c.vocab, c.n));
    EXPECT_NE(capture.out.find("Error! Failed in zarn_convert_kenlm_counts_simple: " + code), std::string::npos);
    zarn_lm_error err;
    zarn_split_kenlm_counts(c.counts.c_str(), (dir / "s").c_str(), nullptr, c.n, c.vocab, nullptr, 1, nullptr, 0, 0, -1,
                            &err);
    // The splitter gives 33 where the counts file is missing, while the conversions give 4. A
    // missing vocabulary is 4 for all three.
    EXPECT_EQ(int(err.code), c.code == 4 && c.counts == dir / "none" ? 33 : c.code) << c.counts;
  }
  test::ConsoleCapture capture;
  // The simple conversion needs an output path, whereas the full one also runs with null.
  EXPECT_TRUE(zarn_convert_kenlm_counts_simple(data("tiny-3.counts").c_str(), nullptr, vocab.c_str(), 3));
  EXPECT_NE(capture.out.find("err.code=31"), std::string::npos);
  EXPECT_TRUE(zarn_convert_kenlm_counts_simple(data("tiny-3.counts").c_str(), "/none/out", vocab.c_str(), 3));
  zarn_lm_error err;
  test::writeFile(dir / "filter", "apple\n");
  zarn_split_kenlm_counts(data("tiny-3.counts").c_str(), (dir / "s").c_str(), nullptr, 3, (dir / "cut-count").c_str(),
                          (dir / "filter").c_str(), 1, nullptr, 0, 0, -1, &err);
  EXPECT_EQ(err.code, 4u);  // That is no vocabulary.
  // Words outside the filter become "<unk>", which this vocabulary lacks.
  test::writeFile(dir / "no-unknown", std::string("<s>\0</s>\0apple\0pie\0", 19));
  // The record still holds 4 from the call before, so the splitter has to put its new code over
  // the old one.
  zarn_split_kenlm_counts(data("tiny-3.counts").c_str(), (dir / "s").c_str(), nullptr, 3, (dir / "no-unknown").c_str(),
                          (dir / "filter").c_str(), 1, nullptr, 0, 0, -1, &err);
  EXPECT_EQ(err.code, 6u);
}

}  // namespace
}  // namespace vrn
