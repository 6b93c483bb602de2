/*
 * Builds small Katz trainers over lists of a few words, feeds them sentences or ready-made id
 * records, and then reads the count tables directly. Ids follow the order in which words enter the
 * list, from 0, and the expected table indices follow the order of insertion. Counting calls come
 * in two forms: one returns its failure, the other writes it to a record that keeps the first
 * failure, so a reused record has to be cleared before a new code can show. Captured console text
 * is compared too, which makes trace wording part of the checks.
 */
#include "lm/katz/katz_trainer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lm/katz/katz_writer.h"
#include "lm/words/trace_text.h"
#include "support/console_capture.h"
#include "support/failures.h"
#include "support/paths.h"

namespace vrn {
namespace {

// Adds the words in the order given, so that they get the ids 0, 1, 2 which the tests write by
// hand. The list has room for one word more than it is given.
Owned<lm_wordlist> listOf(std::initializer_list<const char*> words) {
  Owned<lm_wordlist> list = wordlist_new_32(static_cast<uint32_t>(words.size()) + 1);
  for (const char* word : words) add_word_32(list.get(), word, nullptr);
  return list;
}

// The list's owner goes out of scope on return, yet the tests still turn ids into words through
// the trainer, so the trainer must not depend on this handle staying alive.
Owned<katzTrainer> trainer(uint16_t order, std::initializer_list<const char*> words) {
  const Owned<lm_wordlist> list = listOf(words);
  return new_katzTrainer_32_uniform(order, list.get(), 0, 0.5f, 1.0f, 1.0f, 0, 1, 0);
}

TEST(KatzTrainer, ANewTrainerHasATableForEachOrder) {
  test::ConsoleCapture capture;
  const Owned<katzTrainer> kt = new_katzTrainer_32(3, 10, kAutoCutoff, 0.5f, 1, 1, 0, 1, 0);
  EXPECT_EQ(capture.out.substr(0, 40), "START: new_katzTrainer_32 --> maxOrder=3");
  EXPECT_NE(capture.out.find("set_katz_auto_k: order=2 kDefault set to 50\n"), std::string::npos);
  ASSERT_EQ(kt->ngrams.size(), 3u);
  for (const katzNgrams32& table : kt->ngrams) EXPECT_EQ(table.Nmax, 10u);
  EXPECT_EQ(kt->bins, 5);
  EXPECT_EQ(kt->cc[2], (std::array<float, 6>{}));
  EXPECT_FALSE(kt->ngrams[0].vh);
  EXPECT_TRUE(kt->ngrams[0].w.empty());
  EXPECT_TRUE(kt->ngrams[2].ci.empty());
  // The automatic cut-offs are 500, 50 and 5 for the first three orders, and order 7 gets 5 like
  // the third.
  EXPECT_EQ(kt->ngrams[0].k, 500u);
  EXPECT_EQ(kt->ngrams[2].k, 5u);
  EXPECT_EQ(set_katz_auto_k(7), 5u);
  EXPECT_EQ(new_katzTrainer_32(0, 10, 0, 0, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(new_katzTrainer_32_counts(2, 0, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0), nullptr);
  EXPECT_NE(capture.out.find("Error! dict_size must be >= 0\n"), std::string::npos);
}

TEST(KatzTrainer, ASentenceBuildsTheTrie) {
  Owned<katzTrainer> kt = trainer(3, {"a", "b", "c"});
  test::ConsoleCapture capture;
  zarn_lm_error err;
  // Two spaces in a row must not make an empty word. The sentence has three words, which give
  // bigram 0 "a b", bigram 1 "b c" and trigram 0.
  zarn_lm_add_sentence_katz_32(kt.get(), "a  b c", 1, &err);
  ASSERT_EQ(err.code, 0u);
  // These references are read again after the second sentence, so counting may grow what a table
  // holds but must not move the tables themselves.
  const katzNgrams32& unigrams = kt->ngrams[0];
  const katzNgrams32& bigrams = kt->ngrams[1];
  const katzNgrams32& trigrams = kt->ngrams[2];
  EXPECT_EQ(std::vector<float>(unigrams.counts.begin(), unigrams.counts.begin() + 3), (std::vector<float>{1, 1, 1}));
  EXPECT_EQ(bigrams.N, 2u);
  EXPECT_EQ(bigrams.vh->find(0, 1), 0u);
  EXPECT_EQ(bigrams.vh->find(1, 2), 1u);
  // A trigram is looked up by the index of its first two words and the id of its last: "a b" is
  // bigram 0 and c is word 2.
  EXPECT_EQ(trigrams.vh->find(0, 2), 0u);
  EXPECT_EQ(trigrams.counts[0], 1);
  EXPECT_EQ(unigrams.ci[0], (Vector<uint32_t>{0}));
  EXPECT_EQ(unigrams.ci[1], (Vector<uint32_t>{1}));
  EXPECT_EQ(bigrams.ci[0], (Vector<uint32_t>{0}));
  EXPECT_EQ(capture.outFlushes, 1);

  // The same sentence must find the n-grams already stored: counts go from 1 to 2, while no table
  // and no list of extensions gets longer.
  zarn_lm_add_sentence_katz_32(kt.get(), "a b c", 1, &err);
  EXPECT_EQ(bigrams.N, 2u);
  EXPECT_EQ(bigrams.counts[1], 2);
  EXPECT_EQ(trigrams.counts[0], 2);
  EXPECT_EQ(unigrams.ci[0].size(), 1u);
  String text;
  ASSERT_TRUE(ngram2wordstr_katz_32_1(kt.get(), 3, 0, &text, 0));
  EXPECT_EQ(text, "a b c");
  uint32_t ids[3];
  // Two bigrams are stored, so index 2 is the first one past the end and must be refused.
  EXPECT_FALSE(ngram2wordIds_katz_32(kt.get(), 2, 2, ids));
}

TEST(KatzTrainer, ContextsAreMadeOnlyWhenAsked) {
  Owned<katzTrainer> kt = trainer(3, {"a", "b", "c"});
  test::ConsoleCapture capture;
  const uint32_t ids[] = {0, 1, 2};
  zarn_lm_error err;
  // The context "a b" is not stored yet and the last flag is 0, so the call must fail without
  // storing the trigram.
  update_katz_ngram_counts0_32(kt.get(), ids, 3, 3, 0, 4, 0, 0, &err);
  EXPECT_EQ(err.code, kLmMissingNgram);
  EXPECT_EQ(kt->ngrams[2].N, 0u);

  zarn_lm_error_clear(&err);
  update_katz_ngram_counts0_32(kt.get(), ids, 3, 3, 0, 4, 0, 1, &err);
  ASSERT_EQ(err.code, 0u);
  EXPECT_EQ(kt->ngrams[1].N, 1u);
  // A context made on demand starts at 0: it is there as a prefix and has not been counted itself.
  EXPECT_EQ(kt->ngrams[1].counts[0], 0);
  EXPECT_EQ(kt->ngrams[2].p[0], 0u);
  EXPECT_EQ(kt->ngrams[1].ci[0], (Vector<uint32_t>{0}));
  String text;
  ASSERT_TRUE(ngram2wordstr_katz_32_1(kt.get(), 2, 0, &text, 0));
  EXPECT_EQ(text, "a b");

  update_katz_ngram_counts_32(kt.get(), ids, 3, 5, 5, 1, &err);  // The threshold is strict.
  EXPECT_EQ(kt->ngrams[2].counts[0], 4);
  // 6 is above the threshold of 5, so the trigram goes from 4 to 10, after 5 against 5 added
  // nothing. The context stays at 0 throughout.
  update_katz_ngram_counts_32(kt.get(), ids, 3, 6, 5, 1, &err);
  EXPECT_EQ(kt->ngrams[2].counts[0], 10);
  EXPECT_EQ(kt->ngrams[1].counts[0], 0);

  uint8_t skip = 0;
  EXPECT_EQ(add_ngram(kt.get(), ids, 2, &skip, 1, 0, &err), 0u);
  EXPECT_EQ(kt->ngrams[1].N, 1u);
  capture.clear();
  // Unigrams come from the word list, so a single id is refused even with the flag for missing
  // contexts set. The trace prints the numeric code, so renumbering the error codes breaks the
  // expected text.
  EXPECT_EQ(add_ngram(kt.get(), ids, 1, &skip, 1, 0, &err), kNoId);
  EXPECT_EQ(err.code, kLmMissingUnigram);
  EXPECT_EQ(capture.out, "add_ngram1\nError! add_ngram failed err->code=6 addMissingContextNgrams=1\n");
}

// Adding "a b c" to an empty trainer needs "a b" first, so the bigram's whole insertion appears
// between the two recursive-prefix lines of the trigram. In the trace, i is the order less one,
// and the printed table size already includes the new entry. The bigram has no recursive-prefix
// lines, as its own prefix is a plain word.
TEST(KatzTrainer, MakingAMissingContextTracesEachStepInOrder) {
  Owned<katzTrainer> kt = new_katzTrainer_32_uniform(3, listOf({"a", "b", "c"}).get(), 0, 0.5f, 1, 1, 0, 1, 1);
  const uint32_t ids[] = {0, 1, 2};
  uint8_t skip = 0;
  test::ConsoleCapture capture;
  EXPECT_EQ(add_ngram(kt.get(), ids, 3, &skip, 1, 0, nullptr), 0u);
  EXPECT_EQ(capture.out,
            "add_ngram: before words2ngram i=2\n"
            "add_ngram: after words2ngram i=2\n"
            "*skipUnknown2=0\n"
            "add_ngram: before adding recursive prefix ngram i=2\n"
            "add_ngram: before words2ngram i=1\n"
            "add_ngram: after words2ngram i=1\n"
            "add_ngram_32: order=2 i=1 check[0]=0 check[1]=1 ngram=0 lm->ngrams[i].N=1\n"
            "ngram=0\n"
            "add_ngram: after adding recursive prefix ngram i=2\n"
            "add_ngram_32: order=3 i=2 check[0]=0 check[1]=2 ngram=0 lm->ngrams[i].N=1\n"
            "ngram=0\n");
  EXPECT_EQ(capture.outFlushes, 1);
}

// Off, the trace lines are neither printed nor put together, and the counts are the same.
TEST(KatzTrainer, TracesOnlyWhileTracingIsOn) {
  const test::TempDir dir;
  // Indexed by the flag: slot 1 holds the traced run and slot 0 the silent one.
  std::string counts[2];
  std::string printed[2];
  for (const bool on : {true, false}) {
    // The switch belongs to no single trainer and outlives this test, so it is turned back on
    // after the loop for the tests that compare trace text. The loop uses EXPECT and not ASSERT,
    // because an early return would leave tracing off.
    setLmTracing(on);
    test::ConsoleCapture capture;
    const Owned<lm_wordlist> list = listOf({"<s>", "a", "b", "</s>"});
    const uint16_t cutoffs[] = {0, 0, kAutoCutoff};  // The trigrams fall under theirs.
    Owned<katzTrainer> kt = new_katzTrainer_32_wordlist(3, list.get(), cutoffs, nullptr, 1, 1, 0, 1, 0);
    zarn_lm_add_sentence_katz_32(kt.get(), "<s> a b a b </s>", 1, nullptr);
    String text;
    EXPECT_TRUE(ngram2wordstr_katz_32_1(kt.get(), 3, 0, &text, 1));
    EXPECT_EQ(text, "<s> a b");
    EXPECT_TRUE(katz_counts_to_file_32(kt.get(), (dir / "counts").c_str(), 0, nullptr));
    counts[on] = test::readFile(dir / "counts");
    printed[on] = capture.out;
  }
  setLmTracing(true);
  EXPECT_EQ(counts[0], counts[1]);
  // Two empty files would be equal as well, so the check above needs this one.
  EXPECT_NE(counts[0], "");
  EXPECT_EQ(printed[0], "");
  for (const char* line : {"add_ngram_32: order=3", "START: ngram2wordIds_katz_32\n", "ngram2wordstr_katz_32_4: *str=",
                           "set_katz_auto_k: order=3", "Writing 3-gram counts", "Not found 2: 1.000000 < 5.000000"})
    EXPECT_NE(printed[1].find(line), std::string::npos) << line;
}

TEST(KatzTrainer, OneWordRecordsAreUnigramCountsUnderTheCutoff) {
  Owned<katzTrainer> kt = trainer(3, {"a", "b"});
  test::ConsoleCapture capture;
  const uint32_t b[] = {1};
  zarn_lm_error err;
  update_katz_ngram_counts_32(kt.get(), b, 1, 3, 0, 1, &err);
  // The threshold is strict for unigrams too: 2 is not above 2, so the count of b stays 3.
  update_katz_ngram_counts_32(kt.get(), b, 1, 2, 2, 1, &err);  // Below the cut-off.
  const uint64_t wide[] = {0};
  update_katz_ngram_count_64to32(kt.get(), wide, 1, 7, 0, 1, nullptr);
  EXPECT_EQ(err.code, 0u);
  EXPECT_EQ(kt->ngrams[0].counts[1], 3);
  EXPECT_EQ(kt->ngrams[0].counts[0], 7);
  EXPECT_EQ(kt->ngrams[1].N, 0u);
}

TEST(KatzTrainer, IdsThatNameNoWordStoreNothing) {
  Owned<katzTrainer> kt = trainer(2, {"a", "b"});
  test::ConsoleCapture capture;
  // With two words the valid ids are 0 and 1. The bad id comes last, then first, then in both
  // places; 2 is the nearest id that names no word, although the list has room for it. Each case
  // also runs without a record, which must be accepted.
  const uint32_t cases[][2] = {{0, 2}, {kNoId, 0}, {7, 7}};
  for (const auto& ids : cases) {
    zarn_lm_error err;
    update_katz_ngram_counts_32(kt.get(), ids, 2, 1, 0, 1, &err);
    EXPECT_EQ(err.code, kLmMissingNgram);
    update_katz_ngram_counts_32(kt.get(), ids, 2, 1, 0, 1, nullptr);
  }
  EXPECT_EQ(kt->ngrams[1].N, 0u);
  zarn_lm_error err;
  zarn_lm_add_sentence_katz_32(kt.get(), "a zz b", 1, &err);  // No "<unk>" to stand for zz.
  EXPECT_EQ(err.code, kLmMissingNgram);
  EXPECT_NE(capture.out.find("Error! zarn_lm_add_data_katz_32 failed\n"), std::string::npos);
  EXPECT_EQ(kt->ngrams[1].N, 0u);

  // The orders below the first that holds it are counted.
  Owned<katzTrainer> three = trainer(3, {"a", "b"});
  zarn_lm_error_clear(&err);
  // "a b" comes before the unknown word and is counted; "b zz" cannot be, and no trigram is
  // stored.
  zarn_lm_add_sentence_katz_32(three.get(), "a b zz", 1, &err);
  EXPECT_EQ(err.code, kLmMissingNgram);
  ASSERT_EQ(three->ngrams[1].N, 1u);
  EXPECT_EQ(three->ngrams[1].vh->find(0, 1), 0u);
  EXPECT_EQ(three->ngrams[1].counts[0], 1);
  EXPECT_EQ(three->ngrams[2].N, 0u);

  // With "<unk>" in the list such a sentence succeeds: zz is counted as word 1, and the bigram is
  // stored under prefix 0 and word 1.
  Owned<katzTrainer> withUnknown = trainer(2, {"a", "<unk>"});
  zarn_lm_error_clear(&err);
  zarn_lm_add_sentence_katz_32(withUnknown.get(), "a zz", 1, &err);
  EXPECT_EQ(err.code, 0u);
  EXPECT_EQ(withUnknown->ngrams[0].counts[1], 1);
  EXPECT_EQ(withUnknown->ngrams[1].vh->find(0, 1), 0u);
}

// A failure is the value of the call that met it; the named forms keep the first one in their record, and one that an
// earlier call left there no longer stops the counts of the next sentence.
TEST(KatzTrainer, AFailureBelongsToItsCallAndTheRecordKeepsTheFirst) {
  Owned<katzTrainer> kt = trainer(3, {"a", "b", "c"});
  test::ConsoleCapture capture;
  EXPECT_TRUE(test::failsAs(addKatzSentence(kt.get(), "a zz", 0, 2, 1, 1), lmFailure(kLmMissingNgram)));
  EXPECT_TRUE(addKatzSentence(kt.get(), "a b", 0, 2, 1, 1).ok());
  // None of these ids names a word, so the length decides which failure is given: two ids miss
  // their n-gram, four exceed the trainer's order of 3, and zero ids have no order. The length
  // must therefore be checked before the ids.
  const uint32_t beyond[] = {7, 7, 7, 7};
  EXPECT_TRUE(test::failsAs(addKatzNgram(kt.get(), beyond, 2, nullptr, 1, 1), lmFailure(kLmMissingNgram)));
  EXPECT_TRUE(test::failsAs(addKatzNgram(kt.get(), beyond, 4, nullptr, 1, 1), lmFailure(kLmOrderTooHigh)));
  EXPECT_TRUE(test::failsAs(addKatzNgram(kt.get(), beyond, 0, nullptr, 1, 1), lmFailure(kLmZeroOrder)));

  zarn_lm_error err;
  zarn_lm_add_sentence_katz_32(kt.get(), "a zz", 1, &err);
  ASSERT_EQ(err.code, kLmMissingNgram);
  const uint32_t ids[] = {2, 1};
  update_katz_ngram_counts_32(kt.get(), ids, 2, 1, 0, 1, &err);  // Counted, the record unchanged.
  zarn_lm_add_sentence_katz_32(kt.get(), "b c a", 1, &err);
  EXPECT_EQ(err.code, kLmMissingNgram);
  const katzNgrams32& bigrams = kt->ngrams[1];
  // The index of "b c" depends on what the earlier calls stored, so it is looked up and then used
  // as the trigram's prefix.
  const uint32_t bc = bigrams.vh->find(1, 2);
  ASSERT_NE(bc, kNoId);
  EXPECT_NE(kt->ngrams[2].vh->find(bc, 0), kNoId);
  EXPECT_EQ(bigrams.counts[bigrams.vh->find(2, 1)], 1);
}

TEST(KatzTrainer, SmallTablesAndLongSentencesGrow) {
  Owned<lm_wordlist> list = wordlist_new_32(1);
  add_word_32(list.get(), "a", nullptr);
  test::ConsoleCapture capture;
  Owned<katzTrainer> kt = new_katzTrainer_32_uniform(3, list.get(), 0, 0.5f, 1, 1, 0, 1, 1);
  ASSERT_EQ(kt->ngrams[2].Nmax, 1u);  // Tables of one entry must grow too.
  std::string sentence;
  // 70000 words are more than 16 bits can number, so a 16-bit position would wrap. One repeated
  // word gives a single n-gram in each order, counted once less for each step up: 70000, 69999,
  // 69998.
  for (int i = 0; i < 70000; ++i) sentence += "a ";
  zarn_lm_error err;
  zarn_lm_add_sentence_katz_32(kt.get(), sentence.c_str(), 1, &err);
  ASSERT_EQ(err.code, 0u);
  EXPECT_EQ(kt->ngrams[0].counts[0], 70000);
  EXPECT_EQ(kt->ngrams[1].counts[0], 69999);
  EXPECT_EQ(kt->ngrams[2].counts[0], 69998);
  EXPECT_EQ(capture.outFlushes, 2);
}

TEST(KatzTrainer, CountsSaturateAndRestartAfterPruning) {
  EXPECT_EQ(add_katz_count(kMaxCount, 1e38f), kMaxCount);
  // -1 marks a pruned entry, so adding 2 starts again at 2 instead of giving 1.
  EXPECT_EQ(add_katz_count(-1, 2), 2);
  EXPECT_EQ(add_katz_count(1, 2), 3);
}

TEST(KatzTrainer, PrintingAnAbsentWeightGivesZero) {
  Owned<katzTrainer> kt = new_katzTrainer_32_uniform(2, listOf({"a", "b"}).get(), 0, 0.5f, 1, 1, 0, 1, 1);
  const uint32_t ids[] = {0, 1};
  update_katz_ngram_counts_32(kt.get(), ids, 2, 3, 0, 1, nullptr);
  test::ConsoleCapture capture;
  someCount(kt.get(), 2, 0);
  EXPECT_EQ(capture.out, "someCount: order=2 ngramInd=0 count=3.000000 alpha=0.000000 w=1 p=0\n");
  capture.clear();
  print_katz_totals_32(kt.get());
  // Both words of the list are in the 1-gram total although neither was counted: the update raised
  // the bigram alone.
  EXPECT_EQ(capture.out, "Total unique(32-bit): 1-grams=2 2-grams=1\n");
}

}  // namespace
}  // namespace vrn
