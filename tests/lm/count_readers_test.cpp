/*
 * Feeds n-gram counts to Kneser-Ney models and Katz trainers as text lines, binary files and
 * in-memory count sets, and checks what arrives. The tests look straight into the model's tables,
 * using ids that are positions in the word list the model was made over. BinaryCounts writes
 * whatever it is told, consistent or not, which is how the damaged files are made. Where several
 * routes carry the same counts, the finished models are compared through their ARPA text.
 */
#include "lm/counts/count_readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "lm/counts/ngram_counts.h"
#include "lm/models/counts_to_lm.h"
#include "lm/models/lm_write.h"
#include "support/console_capture.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

const std::vector<std::string>& kCorpus = test::kTenSentences;

// The bytes of a binary count file, put together field by field.
class BinaryCounts {
 public:
  // Writes the word section: an 8-byte word count, then a 2-byte length and the letters of each
  // word, so {"<s>", "a", "b"} takes 8 + 5 + 3 + 3 = 19 bytes. The number of blocks is left to the
  // caller, who puts it next as a uint16_t.
  explicit BinaryCounts(const std::vector<std::string>& words) {
    put<uint64_t>(words.size());
    for (const std::string& word : words) {
      put<uint16_t>(static_cast<uint16_t>(word.size()));
      bytes += word;
    }
  }
  // Name T at the call: it fixes the width of the field, and a bare put(3) would write an int
  // instead of the two or eight bytes meant.
  template <typename T>
  BinaryCounts& put(T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  // A block header takes 2 + 8 = 10 bytes. Nothing ties n to the number of record() calls that
  // follow, so a test can announce five records and write one.
  BinaryCounts& block(uint16_t order, uint64_t n) { return put<uint16_t>(order).put<uint64_t>(n); }
  BinaryCounts& record(std::vector<uint64_t> ids, double count) {
    for (const uint64_t id : ids) put<uint64_t>(id);
    return put<double>(count);
  }
  std::string bytes;
};

std::string arpaOf(zarn_kn_lm* lm) {
  test::TempDir dir;
  zarn_lm_error err;
  zarn_lm_write(lm, (dir / "m.arpa").c_str(), kKneserNeyModel, &err);
  EXPECT_EQ(err.code, 0u) << err.text.c_str();
  return test::readFile(dir / "m.arpa");
}

// The distinct words of the text in order of first appearance.
std::vector<std::string> wordsOf(const std::vector<std::string>& sentences) {
  std::vector<std::string> words;
  for (const std::string& s : sentences)
    for (const std::string& w : test::tokens(s))
      if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  return words;
}

double bigramCount(const zarn_kn_lm& lm, uint64_t w1, uint64_t w2) {
  uint8_t found = 0;
  const double c = get_lm_dhash2(lm.bi, w1, w2, &found);
  return found ? c : 0;
}

// Words get their positions in the list as ids, which the tests rely on when they write ids as
// numbers. The pointers belong to the strings in words and hold only while those are unchanged.
Owned<zarn_kn_lm> modelOver(uint16_t order, const std::vector<std::string>& words) {
  std::vector<const char*> list;
  for (const std::string& w : words) list.push_back(w.c_str());
  return zarn_kn_lm_new_words(order, static_cast<uint32_t>(list.size()), list.data());
}

TEST(CountReaders, TextLinesAddCountsAndFirstSightsOnly) {
  Owned<zarn_kn_lm> lm = modelOver(3, {"<s>", "a", "b", "the"});
  Owned<ngram_record> slot;
  test::ConsoleCapture console;
  zarn_lm_add_count_kn(lm.get(), "a b 3", &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
  EXPECT_EQ(bigramCount(*lm, 1, 2), 3);
  // The same bigram with a tab, a double space and a \r\n ending: its count rises from 3 to 6,
  // while the numbers of distinct followers and predecessors stay at 1.
  zarn_lm_add_count_kn(lm.get(), "a\tb  3\r\n", &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
  EXPECT_EQ(bigramCount(*lm, 1, 2), 6);
  EXPECT_EQ(lm->nFollow[1], 1);
  EXPECT_EQ(lm->nPrecede[2], 1);
  EXPECT_EQ(lm->nBigrams, 1u);

  zarn_lm_add_count_kn(lm.get(), "<s> a b 4", &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
  zarn_lm_add_count_kn(lm.get(), "<s> a b 1", &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
  EXPECT_EQ(lm->nMiddle[0], 5);  // Every opening counts, new or not.
  EXPECT_EQ(lm->nMiddle[1], 1);  // The middle word only on first sight.
  uint8_t found = 0;
  EXPECT_EQ(get_lm_dhash2(lm->nPrecede2, 0, 1, &found), 5);
  EXPECT_EQ(get_lm_dhash3(lm->tri, 0, 1, 2, &found), 5);
  EXPECT_EQ(console.out, "");

  // Dropped in turn for a zero count, an order above the model's 3, an empty line, an unknown
  // single word and an unknown word inside a bigram. The 4-gram holds unknown words too, yet its
  // message names only the order.
  for (const char* line : {"the 0", "a b c d 5", "", "zzz 3", "a zzz 3"})
    zarn_lm_add_count_kn(lm.get(), line, &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
  EXPECT_EQ(console.out,
            "Skipping 1-gram\nSkipping 4-gram\nSkipping 0-gram\nError! Unknown unigram\nSkipping 2-gram\n");
  EXPECT_EQ(lm->uni[3], 0);

  // Counts that no count file means are refused with the line, cut short, and the code.
  console.out.clear();
  // The last field is the count, so this line is refused for its -1, and the 100000 sevens are
  // merely part of a word. They make the line far too long to be printed whole.
  const std::string longLine = "the " + std::string(100000, '7') + "e-99999 -1";
  for (const char* line : {"the -2", "the nan", "the inf", "a b -inf", longLine.c_str()}) {
    zarn_lm_error err;
    zarn_lm_add_count_kn(lm.get(), line, &slot, nullptr, 0, kSmoothKneserNey, 0, &err);
    EXPECT_EQ(err.code, kLmCannotReadCounts) << line;
  }
  EXPECT_EQ(console.out.substr(0, 100),
            "Error! Bad count in count line: the -2\nError! Bad count in count line: the nan\nError! Bad count in c");
  EXPECT_NE(console.out.find("line: the 7777777777"), std::string::npos);
  EXPECT_LT(console.out.size(), 400u);
  EXPECT_EQ(lm->uni[3], 0);
  EXPECT_EQ(bigramCount(*lm, 1, 2), 6);
  zarn_lm_add_count_kn(lm.get(), "a 2", &slot, nullptr, 0, 7, 0, nullptr);
  EXPECT_NE(console.out.find("Error! Backoff smoothing method(7) undefined\n"), std::string::npos);
}

TEST(CountReaders, LongLinesAreParsedWhole) {
  Owned<zarn_kn_lm> lm = modelOver(2, {"x", "y"});
  Owned<ngram_record> slot;
  test::ConsoleCapture console;
  std::string many;
  for (int i = 0; i < 35000; ++i) many += "y ";
  // 35000 does not fit a signed 16-bit number, nor do the 69999 characters of text fit an unsigned
  // one, so a narrow counter on the way would show up here.
  EXPECT_EQ(count_line_to_ngram((many + "1").c_str(), &slot, 0, 0, lm->vocab.get()), 35000);
  EXPECT_EQ(slot->text.size(), 2 * 35000 - 1u);
  EXPECT_EQ(slot->ids[34999], 1u);
  EXPECT_EQ(slot->count, 1);
  zarn_lm_add_count_kn(lm.get(), (many + "1").c_str(), &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
  EXPECT_EQ(console.out, "Skipping 35000-gram\n");
  zarn_lm_add_count_kn(lm.get(), "x y 2", &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
  EXPECT_EQ(bigramCount(*lm, 0, 1), 2);
}

TEST(CountReaders, CutoffsOfTextLinesAndOfBinaryBlocks) {
  // The entry at index k belongs to order k + 1, and a count must exceed it: "a 2" is dropped and
  // "b 3" kept, "a b 5" dropped and "a c 6" kept. Trigrams have no entry, so among the text lines
  // "a b c 1" gets in.
  const float cutoffs[] = {2, 5};
  Owned<zarn_kn_lm> text = modelOver(3, {"a", "b", "c"});
  Owned<ngram_record> slot;
  for (const char* line : {"a 2", "b 3", "a b 5", "a c 6", "a b c 1"})
    zarn_lm_add_count_kn(text.get(), line, &slot, cutoffs, 2, kSmoothKneserNey, 0, nullptr);
  EXPECT_EQ(text->uni[0], 0);
  EXPECT_EQ(text->uni[1], 3);
  EXPECT_EQ(bigramCount(*text, 0, 1), 0);
  EXPECT_EQ(bigramCount(*text, 0, 2), 6);
  uint8_t found = 0;
  EXPECT_EQ(get_lm_dhash3(text->tri, 0, 1, 2, &found), 1);

  // The binary reader keeps the bigrams' cut-off for the trigrams.
  test::TempDir dir;
  BinaryCounts file({"a", "b", "c"});
  file.put<uint16_t>(3).block(1, 2).record({0}, 2).record({1}, 3);
  file.block(2, 2).record({0, 1}, 5).record({0, 2}, 6);
  file.block(3, 2).record({0, 1, 2}, 5).record({0, 2, 1}, 6);
  test::writeFile(dir / "c.bin", file.bytes);
  // The model takes only its words from the file at this point, the 1 marking it as binary. The
  // counts come with the read below; otherwise b would end at 6, not 3.
  Owned<zarn_kn_lm> binary = zarn_kn_lm_new(3, 3, (dir / "c.bin").c_str(), 1, nullptr);
  ASSERT_TRUE(binary);
  read_binary_counts_file((dir / "c.bin").c_str(), binary.get(), &slot, cutoffs, 2, kSmoothKneserNey, 0);
  EXPECT_EQ(binary->uni[0], 0);
  EXPECT_EQ(binary->uni[1], 3);
  EXPECT_EQ(bigramCount(*binary, 0, 1), 0);
  EXPECT_EQ(get_lm_dhash3(binary->tri, 0, 1, 2, &found), 0);
  EXPECT_EQ(get_lm_dhash3(binary->tri, 0, 2, 1, &found), 6);
}

TEST(CountReaders, DamagedBinaryFilesAreRefusedWithOneMessage) {
  const std::vector<std::string> words = {"<s>", "a", "b"};
  // countOfA and bigrams tell what the model must hold afterwards: records read before the damage
  // stay counted. refused is false where records are passed over with a message and the read still
  // succeeds.
  struct Case {
    const char* name;
    BinaryCounts file;
    std::string message;
    double countOfA;
    uint64_t bigrams;
    bool refused = true;
  };
  // The chained calls return a reference to the temporary, and the plain auto return type copies
  // the object before that temporary is gone. The head promises two blocks but holds only the
  // first, so a case built on it appends the second.
  const auto head = [&] { return BinaryCounts(words).put<uint16_t>(2).block(1, 2).record({1}, 4).record({2}, 1); };
  test::TempDir dir;
  const std::string path = dir / "c.bin";
  // In "a total too small" the block announces one bigram, so the 24 bytes of the second are left
  // over and must be reported. The block of order 0 claims 2^64 - 1 records and has to end at once
  // with a single message. Ids 3 and 2^64 - 1 lie outside a model of three words and cost only
  // their own record, whereas a count that is nan, infinite or negative ends the read.
  std::vector<Case> cases = {
      {"an empty second block", head().block(2, 0), "Error! read_binary_counts_file-> Total ngrams is 0\n", 4, 0},
      {"a block of order 0", head().block(0, ~0ull), "Error! zarn_lm_add_count_kn -> 0-gram not supported\n", 4, 0},
      {"a cut record", head().block(2, 5).record({1, 2}, 1).put<uint64_t>(1),
       "Error! read_next_ngram failed to read ngram\n", 4, 1},
      {"a cut count", head().block(2, 2).record({1, 2}, 1).put<uint64_t>(1).put<uint64_t>(2).put<uint32_t>(0),
       "Error! read_next_ngram failed to read count\n", 4, 1},
      {"no block count", BinaryCounts(words), "Error! read_binary_counts_file-> Cannot read max ngram order\n", 0, 0},
      {"a total too small", head().block(2, 1).record({1, 2}, 1).record({2, 1}, 1),
       "Error! read_binary_counts_file-> " + path + ": bytes after the last of 2 blocks\n", 4, 1},
      {"a block count too small", BinaryCounts(words).put<uint16_t>(1).block(1, 1).record({1}, 4).block(2, 1),
       "Error! read_binary_counts_file-> " + path + ": bytes after the last of 1 blocks\n", 4, 0},
      {"a count that is not a number", head().block(2, 2).record({1, 2}, 1).record({2, 1}, std::nan("")),
       "Error! read_binary_counts_file-> " + path + ": count nan of 2-gram 2 is not a count\n", 4, 1},
      {"an infinite count", head().block(2, 1).record({1, 2}, HUGE_VAL),
       "Error! read_binary_counts_file-> " + path + ": count inf of 2-gram 1 is not a count\n", 4, 0},
      {"a negative count", BinaryCounts(words).put<uint16_t>(1).block(1, 1).record({1}, -2),
       "Error! read_binary_counts_file-> " + path + ": count -2 of 1-gram 1 is not a count\n", 0, 0},
      {"ids beyond the arrays", head().block(2, 2).record({1, 3}, 2).record({~0ull, 1}, 2),
       "Skipping 2-gram\nSkipping 2-gram\n", 4, 0, false},
      {"a 4-gram", head().block(4, 1).record({1, 2, 1, 2}, 1), "Error! zarn_lm_add_count_kn -> 4-gram not supported\n",
       4, 0, false},
      {"a 255-gram", head().block(255, 1).record(std::vector<uint64_t>(255, 1), 1),
       "Error! zarn_lm_add_count_kn -> 255-gram not supported\n", 4, 0, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::writeFile(path, c.file.bytes);
    // The words can come from the damaged file because the damage lies behind its word section.
    // The capture starts only afterwards, so it holds just the messages of the read.
    Owned<zarn_kn_lm> lm = zarn_kn_lm_new(2, 3, path.c_str(), 1, nullptr);
    ASSERT_TRUE(lm);
    test::ConsoleCapture console;
    zarn_lm_error err;
    EXPECT_EQ(read_binary_counts_file(path.c_str(), lm.get(), nullptr, nullptr, 0, kSmoothKneserNey, 0, &err),
              !c.refused);
    EXPECT_EQ(err.code, c.refused ? kLmCannotReadCounts : kLmOk);
    EXPECT_EQ(console.out, c.message);
    EXPECT_EQ(lm->uni[1], c.countOfA);
    EXPECT_EQ(lm->nBigrams, c.bigrams);
  }

  // A file with more words than the model was made for stops before anything is read.
  test::writeFile(dir / "big.bin",
                  BinaryCounts({"<s>", "a", "b", "c", "d"}).put<uint16_t>(1).block(1, 1).record({4}, 1).bytes);
  Owned<zarn_kn_lm> small = modelOver(2, words);
  test::ConsoleCapture console;
  read_binary_counts_file((dir / "big.bin").c_str(), small.get(), nullptr, nullptr, 0, kSmoothKneserNey, 0);
  EXPECT_NE(console.out.find("Error! read_binary_counts_file-> The file holds 5 words"), std::string::npos);
  EXPECT_EQ(small->vocab->count, 3u);

  // Every cut of a good file is read up to the cut, never beyond; a flipped byte anywhere is read or refused.
  const std::string whole = head().block(2, 1).record({1, 2}, 1).bytes;
  std::vector<std::string> damaged;
  // The cuts go in first, so for i below whole.size() damaged[i] is the file cut to i bytes. The i
  // < whole.size() test further down depends on this order.
  for (size_t length = 0; length < whole.size(); ++length) damaged.push_back(whole.substr(0, length));
  for (size_t at = 0; at < whole.size(); ++at) {
    for (const char flip : {'\x01', '\x80'}) {
      damaged.push_back(whole);
      damaged.back()[at] = static_cast<char>(damaged.back()[at] ^ flip);
    }
  }
  for (size_t i = 0; i < damaged.size(); ++i) {
    test::writeFile(dir / "damaged.bin", damaged[i]);
    // Made from the word list and not from the file, whose word section may be the broken part.
    Owned<zarn_kn_lm> lm = modelOver(2, words);
    test::QuietConsole quiet;
    const bool read =
        read_binary_counts_file((dir / "damaged.bin").c_str(), lm.get(), nullptr, nullptr, 0, kSmoothKneserNey, 0);
    EXPECT_LE(lm->nBigrams, 1u);
    // The only bigram is the last record, so losing even one byte damages it: the read must fail
    // and count no bigram.
    if (i < whole.size()) {
      EXPECT_FALSE(read) << "cut at " << i;
      EXPECT_EQ(lm->nBigrams, 0u);
    }
  }
}

TEST(CountReaders, IdsBeyondTheArraysAreRefused) {
  Owned<zarn_kn_lm> lm = modelOver(3, {"a", "b"});
  const uint64_t d = lm->d;
  // One id out of range makes both the bigram and the trigram return 2, while a method or an order
  // that the function does not take returns 1. The array has three ids, so the call with order 4
  // must return before reading a fourth.
  const uint64_t beyond[] = {0, d, 0};
  EXPECT_EQ(kn_add_ngram_ids(lm.get(), 2, beyond, 1, nullptr, 0, kSmoothKneserNey), 2);
  EXPECT_EQ(kn_add_ngram_ids(lm.get(), 3, beyond, 1, nullptr, 0, kSmoothKneserNey), 2);
  EXPECT_EQ(kn_add_ngram_ids(lm.get(), 2, beyond, 1, nullptr, 0, kSmoothKatz), 1);
  EXPECT_EQ(kn_add_ngram_ids(lm.get(), 4, beyond, 1, nullptr, 0, kSmoothKneserNey), 1);
  EXPECT_EQ(lm->nBigrams, 0u);
  const uint64_t fine[] = {0, 1, 1};
  EXPECT_EQ(kn_add_ngram_ids(lm.get(), 3, fine, 2, nullptr, 0, kSmoothKneserNey), 0);
  EXPECT_EQ(lm->nFollow2.at(0) != nullptr, true);
  test::ConsoleCapture console;
  kn_add_trigram_count(lm.get(), 0, d + 7, 1, 1, 0);
  kn_add_bigram_count(lm.get(), ~0ull, 1, 1, 0);
  EXPECT_EQ(console.out, "Skipping 3-gram\nSkipping 2-gram\n");
}

TEST(CountReaders, SentencesTheirCountFilesAndTheirCountSetGiveTheSameModel) {
  const std::vector<std::string> words = wordsOf(kCorpus);
  const auto room = static_cast<uint32_t>(words.size());
  test::TempDir dir;
  for (uint16_t order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    Owned<zarn_kn_lm> sentences = zarn_kn_lm_new_size(order, room);
    for (const std::string& s : kCorpus) zarn_lm_add_data_kn(sentences.get(), s.c_str());
    // This text is the measure for the three other routes. Whole strings are compared, so one
    // different digit or a changed order of lines fails the test.
    const std::string expected = arpaOf(sentences.get());

    // Text counts, as the trainer writes them.
    const std::string textPath = dir / "counts.txt";
    ASSERT_EQ(zarn_kn_lm_write_counts(sentences.get(), textPath.c_str()), 1);
    Owned<zarn_kn_lm> fromText = zarn_kn_lm_new(order, room, textPath.c_str(), 0, nullptr);
    Owned<ngram_record> slot;
    std::istringstream lines(test::readFile(textPath));
    for (std::string line; std::getline(lines, line);)
      zarn_lm_add_count_kn(fromText.get(), line.c_str(), &slot, nullptr, 0, kSmoothKneserNey, 0, nullptr);
    EXPECT_EQ(arpaOf(fromText.get()), expected);

    // Binary counts of the same n-grams.
    Owned<ngramCounts> counts = new_ngramCounts(order, room);
    for (const std::string& w : words) add_word_ngramCounts(counts.get(), w.c_str());
    for (uint16_t k = 0; k < order; ++k) counts->g[k] = new_ngramTable(k + 1);
    for (const auto& [ngram, count] : test::plainCounts(kCorpus, 1, order)) {
      std::vector<uint64_t> ids;
      for (const std::string& w : test::tokens(ngram))
        ids.push_back(std::find(words.begin(), words.end(), w) - words.begin());
      ngramTable& table = *counts->g[ids.size() - 1];
      table.c[find_or_add_ngram(table, ids.data())] += count;
    }
    const std::string binaryPath = dir / "counts.bin";
    ASSERT_TRUE(ngramsToBinaryFile(counts.get(), binaryPath.c_str(), 0));
    Owned<zarn_kn_lm> fromBinary = zarn_kn_lm_new(order, room, binaryPath.c_str(), 1, nullptr);
    ASSERT_TRUE(fromBinary);
    test::ConsoleCapture console;
    read_binary_counts_file(binaryPath.c_str(), fromBinary.get(), &slot, nullptr, 0, kSmoothKneserNey, 0);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(arpaOf(fromBinary.get()), expected);

    // The count set itself.
    zarn_lm_error err;
    Owned<zarn_kn_lm> fromTables = counts_to_kn_lm(counts.get(), order, nullptr, 0, 0, &err);
    ASSERT_TRUE(fromTables) << err.text.c_str();
    EXPECT_EQ(arpaOf(fromTables.get()), expected);
  }
}

TEST(CountReaders, KatzTrainersTakeTheSameFiles) {
  test::TempDir dir;
  BinaryCounts file({"<s>", "a", "b", "</s>"});
  file.put<uint16_t>(3).block(1, 2).record({1}, 3).record({2}, 2);
  // The third block skips order 3 and lies above the trainer's order of 2. A Kneser-Ney model
  // answers such a block with a "not supported" message; the trainer must not.
  file.block(2, 1).record({1, 2}, 2).block(4, 1).record({1, 2, 1, 2}, 1);
  test::writeFile(dir / "c.bin", file.bytes);
  Owned<katzTrainer> kt;
  {
    test::QuietConsole quiet;
    kt = new_katzTrainer_32_counts(2, 4, (dir / "c.bin").c_str(), 1, nullptr, nullptr, nullptr, 1, 1, 0, 1, 1);
  }
  ASSERT_TRUE(kt);
  test::ConsoleCapture console;
  read_binary_counts_file((dir / "c.bin").c_str(), kt.get(), nullptr, nullptr, 0, kSmoothKatz, 0);
  EXPECT_EQ(console.out.find("not supported"), std::string::npos);  // Orders above the trainer's are passed over.
  EXPECT_EQ(kt->ngrams[0].counts[1], 3);
  EXPECT_EQ(kt->ngrams[1].N, 1u);
  // A count that single precision cannot hold would take all of its history's mass.
  for (const char* line : {"a b 1e39", "a b 1e300", "a nan", "a -5"}) {
    // 1e39 fits a double but exceeds FLT_MAX, about 3.4e38. A fresh record for each line keeps one
    // refusal from standing in for the next.
    zarn_lm_error err;
    zarn_lm_add_count_kn(kt.get(), line, nullptr, nullptr, 0, kSmoothKatz, 1, &err);
    EXPECT_EQ(err.code, kLmCannotReadCounts) << line;
  }
  EXPECT_EQ(kt->ngrams[1].counts[0], 2);
  EXPECT_EQ(kt->ngrams[0].counts[1], 3);
}

}  // namespace
}  // namespace vrn
