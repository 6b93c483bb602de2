/*
 * Checks what a trainer turns into files and pruned tables: the ARPA text of a discounted back-off
 * model, plain count files, and the tables after cut-offs. Counts are mostly set by hand, unigrams
 * straight into the table and longer n-grams through a helper, so that expected values can be
 * worked out from a few numbers. A model is written to a temporary file, closed, read back and
 * split into rows. One test goes another way and adds up the probabilities of the words after each
 * history.
 */
#include "lm/katz/katz_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "core/stream/file_streams.h"
#include "support/console_capture.h"
#include "support/lm_scoring.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

Owned<katzTrainer> trainer(uint16_t order, std::initializer_list<const char*> words, uint16_t k = 0,
                           uint8_t forcedUnknown = 1) {
  Owned<lm_wordlist> list = wordlist_new_32(static_cast<uint32_t>(words.size()) + 1);
  for (const char* word : words) add_word_32(list.get(), word, nullptr);
  return new_katzTrainer_32_uniform(order, list.get(), k, 0.5f, 1.0f, 1.0f, 0, forcedUnknown, 0);
}

// Stores an n-gram with a threshold of 0 and lets missing contexts be made. Contexts are not
// raised along with it, so a test sets the unigram counts itself where they matter. The helper
// returns void because ASSERT_EQ needs that, and a failed assert leaves the helper but not the
// test.
void count(katzTrainer& kt, std::initializer_list<uint32_t> ids, float value) {
  zarn_lm_error err;
  update_katz_ngram_counts_32(&kt, std::data(ids), static_cast<uint16_t>(ids.size()), value, 0, 1, &err);
  ASSERT_EQ(err.code, 0u);
}

struct Model {
  bool ok = false;
  std::string text;
  std::map<std::string, std::pair<double, double>> lines;  // Words to log probability and back-off weight (or 99).
};

// Rows are told from headers by their tab. A row has the log probability, the words and, after a
// second tab, the back-off weight. 99 stands for an absent weight, since 0 is a value that a
// logarithm can have.
Model write(katzTrainer& kt, zarn_lm_error* err = nullptr) {
  test::TempDir dir;
  Model model;
  {
    RcPtr<ByteStream> stream = streamFromFileName((dir / "m.arpa").c_str(), "w");
    test::ConsoleCapture capture;
    model.ok = discount_backoff_katz_32(&kt, stream.get(), err);
    // Closed before the file is read, so that buffered text has reached it.
    streamClose(*stream);
  }
  model.text = test::readFile(dir / "m.arpa");
  std::istringstream lines(model.text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const size_t second = line.find('\t', tab + 1);
    const std::string words = line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
    model.lines[words] = {std::stod(line.substr(0, tab)),
                          second == std::string::npos ? 99 : std::stod(line.substr(second + 1))};
  }
  return model;
}

TEST(KatzWriter, UnigramsAreCountPlusDeltaOverTheTotal) {
  Owned<katzTrainer> kt = trainer(1, {"a", "b", "<s>"});
  kt->ngrams[0].counts[0] = 3;
  kt->ngrams[0].counts[1] = 1;
  const Model model = write(*kt);
  ASSERT_TRUE(model.ok);
  // The total is 4 counts plus 1 each for a and b, so 6: a gets 4/6, whose logarithm is -0.176091,
  // and b gets 2/6. "<s>" takes no part in the total and gets a value near -31 instead.
  EXPECT_EQ(model.text,
            "\n\\data\\\nngram 1=3\n\n\\1-grams:\n-0.176091\ta\n-0.477121\tb\n-30.999998\t<s>\n\n\\end\\\n");
}

TEST(KatzWriter, RoundingAloneDoesNotPushTheUnigramTotalOverOne) {
  // Seven words counted 17 to 23: their f32 probabilities add up to 1.00000012 in f32, and to 1 in double.
  Owned<katzTrainer> kt = trainer(1, {"a", "b", "c", "d", "e", "f", "g"});
  for (uint32_t i = 0; i < 7; ++i) kt->ngrams[0].counts[i] = static_cast<float>(17 + i);
  zarn_lm_error err;
  const Model model = write(*kt, &err);
  ASSERT_TRUE(model.ok) << err.text.c_str();
  EXPECT_EQ(err.code, 0u);
  // The counts add up to 140 and the seven added ones make 147; g has 23 + 1 = 24.
  EXPECT_NEAR(model.lines.at("g").first, std::log10(24.0 / 147), 1e-6);
}

TEST(KatzWriter, NgramsAreDiscountedAndWeightedByWhatTheirExtensionsLeaveTheOthers) {
  // The unigram total is 15 + 3 = 18, so a gets 11/18, b 5/18 and "</s>" 2/18. The discount of 0.5
  // comes off a bigram's count before it is divided by the count of its first word: 3.5/10 for "a
  // b" and 0.5/10 for "a </s>". "b b", counted as often as b, is still allowed and gives 3.5/4.
  Owned<katzTrainer> kt = trainer(2, {"a", "b", "</s>"});
  kt->ngrams[0].counts[0] = 10;
  kt->ngrams[0].counts[1] = 4;
  kt->ngrams[0].counts[2] = 1;
  count(*kt, {0, 1}, 4);
  count(*kt, {0, 2}, 1);
  count(*kt, {1, 1}, 4);  // Equal to its prefix's count.
  const Model model = write(*kt);
  ASSERT_TRUE(model.ok) << model.text;
  EXPECT_NE(model.text.find("ngram 1=3\nngram 2=3\n"), std::string::npos);
  EXPECT_NEAR(model.lines.at("a b").first, std::log10(0.35), 1e-6);
  EXPECT_NEAR(model.lines.at("a </s>").first, std::log10(0.05), 1e-6);
  EXPECT_NEAR(model.lines.at("b b").first, std::log10(3.5 / 4), 1e-6);
  EXPECT_NEAR(model.lines.at("a").first, std::log10(11.0 / 18), 1e-6);
  // What "a b" and "a </s>" leave (1 - 0.35 - 0.05), over what the unigrams of b and "</s>" would have given them.
  EXPECT_NEAR(model.lines.at("a").second, std::log10(0.6 / (1 - 7.0 / 18)), 1e-6);
  // "b b" leaves 1 - 0.875 = 0.125 for the words other than b, whose unigrams add up to 1 - 5/18.
  EXPECT_NEAR(model.lines.at("b").second, std::log10(0.125 / (1 - 5.0 / 18)), 1e-6);
  EXPECT_EQ(model.lines.at("</s>").second, 99);  // A sentence end carries no weight.
  EXPECT_EQ(model.lines.at("a b").second, 99);   // Nor does the top order.
}

// Sentences of words from the ten, counted to order 3 at cut-offs that prune none, or some of every order.
Model tenSentenceModel(uint16_t k) {
  Owned<lm_wordlist> list = wordlist_new_32(32);
  for (const std::string& sentence : test::kTenSentences)
    for (const std::string& word : test::tokens(sentence)) add_word_32(list.get(), word.c_str(), nullptr);
  Owned<katzTrainer> kt = new_katzTrainer_32_uniform(3, list.get(), k, 0.5f, 1.0f, 1.0f, 0, 1, 0);
  zarn_lm_error err;
  {
    test::ConsoleCapture capture;
    // Three passes make the counts multiples of 3. Leaving aside the sentence marks, which pruning
    // spares, an n-gram met once in the ten sentences counts 3, so cut-off 0 keeps it and 3 drops
    // it. One met twice counts 6, which 3 keeps and 6 drops.
    for (int copies = 0; copies < 3; ++copies)
      for (const std::string& sentence : test::kTenSentences)
        zarn_lm_add_sentence_katz_32(kt.get(), sentence.c_str(), 1, &err);
  }
  EXPECT_EQ(err.code, 0u);
  return write(*kt);
}

TEST(KatzWriter, EveryHistoryOfTheModelAddsUpToOne) {
  for (const uint16_t k : {0, 3, 6}) {
    SCOPED_TRACE(k);
    const Model model = tenSentenceModel(k);
    ASSERT_TRUE(model.ok) << model.text;
    const test::ArpaModel arpa(model.text);
    std::vector<std::string> words;
    // The empty history at the start stands for the plain unigram sum.
    std::vector<std::vector<std::string>> histories = {{}};
    for (const auto& [ngram, values] : model.lines) {
      const std::vector<std::string> history = test::tokens(ngram);
      // "<s>" can open a history but is not predicted, so it is left out of the words summed over.
      if (history.size() == 1 && ngram != "<s>") words.push_back(ngram);
      // N-grams of the top order are too long to be a history, and nothing follows "</s>".
      if (history.size() < arpa.order() && history.back() != "</s>") histories.push_back(history);
    }
    // Guards against a model with so few rows that the loop below would prove little.
    ASSERT_GT(histories.size(), 10u);
    for (const std::vector<std::string>& history : histories) {
      double sum = 0;
      for (const std::string& word : words) sum += std::pow(10.0, arpa.logProb(history, word));
      EXPECT_NEAR(sum, 1.0, 1e-4) << test::joined(history, 0, history.size());
    }
  }
}

TEST(KatzWriter, AProbabilityStopsBelowOne) {
  Owned<katzTrainer> kt = trainer(2, {"a", "b"});
  kt->ngrams[0].counts[0] = 1;
  count(*kt, {0, 1}, 1);
  // Without a discount "a b" would take 1/1 of what follows a. The value is held at 0.999, which
  // leaves 0.001 for other words.
  kt->ngrams[1].absDiscount = 0;
  const Model model = write(*kt);
  ASSERT_TRUE(model.ok);
  EXPECT_NEAR(model.lines.at("a b").first, std::log10(0.999), 1e-6);
}

TEST(KatzWriter, AnNgramCountedMoreOftenThanItsPrefixFailsTheModel) {
  Owned<katzTrainer> kt = trainer(2, {"a", "b"});
  // Set by hand, because a sentence that counts "a b" counts a as well. 5 over 2 would be a
  // probability above one, and that fails the whole model, not just the row.
  kt->ngrams[0].counts[0] = 2;
  count(*kt, {0, 1}, 5);
  zarn_lm_error err;
  test::TempDir dir;
  RcPtr<ByteStream> stream = streamFromFileName((dir / "m.arpa").c_str(), "w");
  test::ConsoleCapture capture;
  EXPECT_FALSE(discount_backoff_katz_32(kt.get(), stream.get(), &err));
  EXPECT_EQ(err.code, kLmLineCountMismatch);
  EXPECT_NE(capture.out.find("Error! Current 2-gram count (5.000000) should never be larger than prefix 1-gram count "
                             "(2.000000)\nERROR --> discount_backoff_katz_32 failed\n"),
            std::string::npos);
}

// A failure is the call's own: one that an earlier call left in the record neither fails the model nor is replaced.
TEST(KatzWriter, AFailureLeftInTheRecordByAnEarlierCallStopsNothing) {
  Owned<katzTrainer> kt = trainer(2, {"a", "b"});
  count(*kt, {0, 1}, 1);
  kt->ngrams[0].counts[0] = 2;
  // The same trainer is written twice, so the equal texts also show that a first write leaves the
  // counts fit for a second.
  const Model clean = write(*kt);
  ASSERT_TRUE(clean.ok);
  zarn_lm_error err;
  lmErrorSet(&err, lmFailure(kLmMissingNgram));
  const Model model = write(*kt, &err);
  EXPECT_TRUE(model.ok);
  EXPECT_EQ(model.text, clean.text);
  EXPECT_EQ(err.code, kLmMissingNgram);
}

TEST(KatzWriter, PruningKeepsCountsAboveTheCutoffs) {
  // The automatic cut-offs are 500, 50 and 5, and each order gets one count on its cut-off and one
  // just above. A count has to be above to stay. The others become -1 but keep their slots, so the
  // indices of the entries after them do not shift.
  Owned<katzTrainer> kt = trainer(3, {"a", "b", "c", "d"}, kAutoCutoff);
  kt->ngrams[0].counts[0] = 500;
  kt->ngrams[0].counts[1] = 501;
  count(*kt, {1, 2}, 50);
  count(*kt, {1, 3}, 51);
  count(*kt, {1, 3, 0}, 5);
  count(*kt, {1, 3, 2}, 6);
  test::ConsoleCapture capture;
  prune_counts_katz_32(kt.get());
  EXPECT_EQ(kt->ngrams[0].counts[0], -1);
  EXPECT_EQ(kt->ngrams[0].counts[1], 501);
  EXPECT_EQ(kt->ngrams[1].counts[0], -1);
  EXPECT_EQ(kt->ngrams[1].counts[1], 51);
  EXPECT_EQ(kt->ngrams[2].counts[0], -1);
  EXPECT_EQ(kt->ngrams[2].counts[1], 6);
  EXPECT_EQ(kt->ngrams[2].Nnz, 1u);

  // Sentence ends and the sentence start stay with what they were counted, to be given their share.
  Owned<katzTrainer> ends = trainer(2, {"a", "</s>", "<s>"}, kAutoCutoff);
  // The fourth slot is the list's spare room. 2 and 3 are far below 500, and the bigram's 2 is
  // below 50, so the cut-offs alone would drop all three.
  ends->ngrams[0].counts = {600, 2, 3, 0};
  count(*ends, {0, 1}, 2);
  prune_counts_katz_32(ends.get());
  EXPECT_EQ(ends->ngrams[0].counts[1], 2);
  EXPECT_EQ(ends->ngrams[0].counts[2], 3);
  EXPECT_EQ(ends->ngrams[1].counts[0], 2);

  Owned<katzTrainer> half = trainer(2, {"a", "b", "c"}, 10);
  half->ngrams[0].counts[0] = 100;
  count(*half, {0, 1}, 5);
  count(*half, {0, 2}, 6);
  // The last argument scales the cut-off in percent: 50 percent of 10 is 5, so 5 goes and 6 stays.
  // The range covers the bigram table alone.
  prune_counts_katz_ngram_range_32(half.get(), 1, 1, 0, 50);
  EXPECT_EQ(half->ngrams[1].counts[0], -1);
  EXPECT_EQ(half->ngrams[1].counts[1], 6);
}

TEST(KatzWriter, TheUnknownWordIsForcedInOrOut) {
  for (const uint8_t forced : {1, 0}) {
    Owned<katzTrainer> kt = trainer(1, {"a", "<unk>"}, kAutoCutoff, forced);
    kt->ngrams[0].counts[1] = 3;
    force_unknown_katz_32(kt.get());
    // Forced in, the word is set to 501, one above the automatic cut-off, so that pruning keeps
    // it. Forced out, its count of 3 becomes 0.
    EXPECT_EQ(kt->ngrams[0].counts[1], forced ? 501 : 0);
  }
}

TEST(KatzWriter, DiscountsFollowTheCountsOfCounts) {
  Owned<katzTrainer> kt = trainer(1, {"a"});
  // Slot 0 is for n-grams counted once, slot 1 for twice, and so on. The norm is 6 * 1 / 10 = 0.6.
  // A count of 2 is adjusted to 3 * 3 / 5 = 1.8, so its discount is (1.8 / 2 - 0.6) / (1 - 0.6) =
  // 0.75. A count of 1 comes out at 1 and is held at 0.999.
  kt->cc[0] = {10, 5, 3, 2, 1, 1};
  test::ConsoleCapture capture;
  EXPECT_FLOAT_EQ(compute_sane_katz_rnorm_32(kt.get(), 0), 0.6f);
  compute_katz_discounts_32(kt.get());
  EXPECT_FLOAT_EQ(kt->discounts[0][0], 0.999f);
  EXPECT_NEAR(kt->discounts[0][1], 0.75f, 1e-6);
  EXPECT_FLOAT_EQ(kt->discounts[0][5], 0.999f);

  kt->ngrams[0].counts[0] = 4;
  // The recount replaces the numbers set by hand: one word counted 4 times lands in slot 3, and a
  // slot with count 0 adds nothing.
  count_of_counts_katz_32(kt.get());
  EXPECT_EQ(kt->cc[0], (std::array<float, 6>{0, 0, 0, 1, 0, 0}));
}

std::string writeCounts(katzTrainer& kt, uint8_t suffixMode) {
  test::TempDir dir;
  test::ConsoleCapture capture;
  zarn_lm_error err;
  EXPECT_TRUE(katz_counts_to_file_32(&kt, (dir / "c").c_str(), suffixMode, &err));
  return test::readFile(dir / "c");
}

TEST(KatzWriter, CountFilesListNgramsByOrderOrBeforeTheirExtensions) {
  Owned<katzTrainer> kt = trainer(3, {"a", "b", "c"});
  test::ConsoleCapture capture;
  zarn_lm_add_sentence_katz_32(kt.get(), "a b c", 1, nullptr);
  EXPECT_EQ(writeCounts(*kt, 0), "a\t1.0\nb\t1.0\nc\t1.0\na b\t1.0\nb c\t1.0\na b c\t1.0\n");
  // Mode 1 goes depth first: a, "a b" and "a b c" come before b has its turn. Mode 0 above lists
  // the unigrams, then the bigrams, then the trigram.
  EXPECT_EQ(writeCounts(*kt, 1), "a\t1.0\na b\t1.0\na b c\t1.0\nb\t1.0\nb c\t1.0\nc\t1.0\n");

  zarn_lm_error err;
  EXPECT_FALSE(katz_counts_to_file_32(kt.get(), "/nonexistent/dir/c", 0, &err));
  EXPECT_EQ(err.code, kLmCannotWrite);
  // The record still holds the code of the failed write and is expected to take the new one,
  // unlike in the counting calls, which keep the first.
  EXPECT_FALSE(katz_counts_to_file_32(nullptr, "x", 0, &err));
  EXPECT_EQ(err.code, kLmNoTrainer);
}

TEST(KatzWriter, CompactionRenumbersPrefixesKeysAndChildren) {
  Owned<katzTrainer> kt = trainer(3, {"a", "b", "c"});
  test::ConsoleCapture capture;
  count(*kt, {0, 0}, 1);  // Bigram 0, to be removed.
  count(*kt, {1, 2}, 4);  // Bigram 1.
  count(*kt, {1, 2, 0}, 3);
  count(*kt, {1, 2, 2}, 0.5f);  // Trigram 1, below the cut-off.
  kt->ngrams[0].counts = {5, 5, 5, 0};
  // A bigram count of 1 is not above 1, so bigram 0 goes and "b c" moves from index 1 to 0. Of the
  // trigrams, "b c a" with 3 stays and "b c c" with 0.5 goes.
  kt->ngrams[1].k = 1;
  kt->ngrams[2].k = 1;
  // The 1 before the percentage asks for compaction: dropped entries leave the tables, where the
  // range call with 0 in the test above just marked them.
  prune_counts_katz_ngram_range_32(kt.get(), 0, 2, 1, 100);
  ASSERT_EQ(kt->ngrams[1].N, 1u);
  ASSERT_EQ(kt->ngrams[2].N, 1u);
  uint8_t skip = 0;
  const uint32_t bc[] = {1, 2, 0};
  EXPECT_EQ(words2ngram(kt.get(), bc, 2, &skip), 0u);
  EXPECT_EQ(words2ngram(kt.get(), bc, 3, &skip), 0u);
  // The trigram must now name "b c" by its new index 0; the old 1 would point past the single
  // bigram left.
  EXPECT_EQ(kt->ngrams[2].p[0], 0u);
  EXPECT_EQ(kt->ngrams[0].ci[0].size(), 0u);
  EXPECT_EQ(kt->ngrams[0].ci[1], (Vector<uint32_t>{0}));
  EXPECT_EQ(kt->ngrams[1].ci[0], (Vector<uint32_t>{0}));
  String text;
  ASSERT_TRUE(ngram2wordstr_katz_32_1(kt.get(), 3, 0, &text, 0));
  EXPECT_EQ(text, "b c a");
}

}  // namespace
}  // namespace vrn
