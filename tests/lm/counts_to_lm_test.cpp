/*
 * Turns in-memory count sets into Kneser-Ney models and Katz trainers, and Kneser-Ney models into
 * transducers. countSet builds the input from readable n-grams; the conversion then takes its
 * tables in order, from 1-grams up to the maximum order asked for. The transducer step also writes
 * an ARPA file, and the tests use that text to check the costs found by walking the transducer.
 */
#include "lm/models/counts_to_lm.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "lm/katz/katz_writer.h"
#include "lm/models/lm_builder.h"
#include "support/console_capture.h"
#include "support/lm_scoring.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

// A count set over the words, with one table per list of n-grams ("a b" = 3).
Owned<ngramCounts> countSet(const std::vector<std::string>& words,
                            const std::vector<std::vector<std::pair<std::string, double>>>& tables) {
  Owned<ngramCounts> counts = new_ngramCounts(static_cast<uint16_t>(tables.size()), words.size());
  for (const std::string& w : words) add_word_ngramCounts(counts.get(), w.c_str());
  for (size_t k = 0; k < tables.size(); ++k) {
    // The length of the first n-gram sets the order of the table, so the others in the list need
    // as many words; an empty list gives a table of 1-grams. The order need not be k + 1, which
    // lets a test leave out the 2-grams.
    const std::vector<std::string> first = test::tokens(tables[k].empty() ? "x" : tables[k][0].first);
    counts->g[k] = new_ngramTable(static_cast<uint16_t>(first.size()));
    for (const auto& [ngram, count] : tables[k]) {
      std::vector<uint64_t> ids;
      // Words must be in the list: for a missing one, find returns the end and the id becomes
      // words.size().
      for (const std::string& w : test::tokens(ngram))
        ids.push_back(std::find(words.begin(), words.end(), w) - words.begin());
      ngramTable& table = *counts->g[k];
      table.c[find_or_add_ngram(table, ids.data())] += count;
    }
  }
  return counts;
}

const std::vector<std::string> kWords = {"<s>", "a", "b", "</s>"};
const std::vector<std::vector<std::pair<std::string, double>>> kTables = {
    {{"<s>", 2}, {"a", 3}, {"b", 2}, {"</s>", 2}},
    {{"<s> a", 2}, {"a b", 2}, {"b </s>", 2}, {"a a", 1}},
    {{"<s> a b", 1}, {"a b </s>", 2}, {"<s> a a", 1}, {"a a b", 1}}};

TEST(CountsToLm, RefusesCountSetsOutOfOrderOrWithoutUnigrams) {
  test::ConsoleCapture console;
  zarn_lm_error err;
  // Both words are tags, and the 1 in the call below skips tags, so no unigram remains to build
  // from.
  const Owned<ngramCounts> tags = countSet({"{x}", "@y@"}, {{{"{x}", 1}, {"@y@", 2}}});
  EXPECT_FALSE(counts_to_kn_lm(tags.get(), 1, nullptr, 0, 1, &err));
  EXPECT_EQ(console.out, "Error! At least one unigram is required for creating a language model\n");

  console.clear();
  const Owned<ngramCounts> skipped = countSet(kWords, {kTables[0], kTables[2]});
  EXPECT_FALSE(counts_to_kn_lm(skipped.get(), 3, nullptr, 0, 0, &err));
  EXPECT_FALSE(counts_to_katz_lm(skipped.get(), 3, nullptr, 0, 1, &err));
  EXPECT_EQ(console.out.find("Error! Ordering of ngram counts must be 1-grams, 2-grams, etc\n"), 0u);
  // The same set passes with a maximum order of 1, because the misplaced 3-gram table is then not
  // needed.
  EXPECT_TRUE(counts_to_kn_lm(skipped.get(), 1, nullptr, 0, 0, &err));
  EXPECT_FALSE(counts_to_kn_lm(nullptr, 1, nullptr, 0, 0, &err));

  // Only the tables up to the maximum order are taken.
  const Owned<ngramCounts> three = countSet(kWords, kTables);
  const Owned<zarn_kn_lm> two = counts_to_kn_lm(three.get(), 2, nullptr, 0, 0, &err);
  ASSERT_TRUE(two);
  EXPECT_FALSE(two->tri.at(0));
}

TEST(CountsToLm, SkippedTagsTakeTheirLongerNgramsWithThem) {
  // Three of the five bigrams contain {t}, which has id 2. Only "<s> a" and "a </s>" remain, hence
  // the 2 expected for nBigrams, and the transducer has no path for {t}.
  const Owned<ngramCounts> counts = countSet(
      {"<s>", "a", "{t}", "</s>"}, {{{"<s>", 2}, {"a", 2}, {"{t}", 1}, {"</s>", 2}},
                                    {{"<s> a", 1}, {"a {t}", 1}, {"{t} </s>", 1}, {"<s> {t}", 1}, {"a </s>", 1}}});
  zarn_lm_error err;
  const Owned<zarn_kn_lm> lm = counts_to_kn_lm(counts.get(), 2, nullptr, 0, 1, &err);
  ASSERT_TRUE(lm) << err.text.c_str();
  EXPECT_EQ(lm->uni[2], 0);
  EXPECT_EQ(lm->nBigrams, 2u);
  test::TempDir dir;
  const RcPtr<dynatrans> fst = lm_accumulator_to_transducer(lm.get(), (dir / "m.arpa").c_str(), 1, 0, 1, 1, &err);
  ASSERT_TRUE(fst) << err.text.c_str();
  const std::string text = test::readFile(dir / "m.arpa");
  EXPECT_EQ(text.find("{t}"), std::string::npos) << text;
  EXPECT_TRUE(test::walkCosts(*fst, {"a", "</s>"}));
  EXPECT_FALSE(test::walkCosts(*fst, {"{t}", "</s>"}));
}

TEST(CountsToLm, KatzTrainersKnowTheWordsOfTheCountSet) {
  zarn_lm_error err;
  auto tables = kTables;
  // Larger than a float can hold. From a count set it is lowered to FLT_MAX, not refused.
  tables[0][1].second = 1e39;
  const Owned<ngramCounts> counts = countSet(kWords, tables);
  Owned<katzTrainer> kt;
  {
    test::QuietConsole quiet;
    kt = counts_to_katz_lm(counts.get(), 3, nullptr, 0, 1, &err);
  }
  ASSERT_TRUE(kt) << err.text.c_str();
  EXPECT_EQ(kt->ngrams[0].N, kWords.size());
  EXPECT_EQ(kt->ngrams[0].counts[1], FLT_MAX);
  EXPECT_EQ(kt->ngrams[2].N, 4u);

  // A count that the trainer refuses ends the conversion with its code, which the later tables do not clear.
  const Owned<ngramCounts> bad = countSet(kWords, kTables);
  // Id 99 belongs to none of the four words. The bad bigram sits in the middle table, so the
  // 3-gram table after it is the one that could wrongly clear the error code.
  const uint64_t unknown[] = {1, 99};
  bad->g[1]->c[find_or_add_ngram(*bad->g[1], unknown)] = 1;
  {
    test::QuietConsole quiet;
    EXPECT_FALSE(counts_to_katz_lm(bad.get(), 3, nullptr, 0, 1, &err));
  }
  EXPECT_EQ(err.code, kLmMissingNgram);

  // A table added by itself starts from a clear record: the failure left there stops none of its n-grams.
  const float before = kt->ngrams[0].counts[2];
  katz_add_ngram_table(kt.get(), counts->g[0].get(), nullptr, 0, 1, &err);
  EXPECT_EQ(err.code, kLmOk) << err.text.c_str();
  EXPECT_GT(kt->ngrams[0].counts[2], before);

  // Katz models are not turned into transducers.
  test::QuietConsole quiet;
  // The fifth argument selects the model type: the Kneser-Ney calls in these tests pass 1, 2 is
  // known but builds nothing, and 3 is unknown.
  EXPECT_FALSE(lm_accumulator_to_transducer(kt.get(), nullptr, 1, 0, 2, 0, &err));
  EXPECT_EQ(err.code, kLmNothingBuilt);
  EXPECT_FALSE(lm_accumulator_to_transducer(kt.get(), nullptr, 1, 0, 3, 0, &err));
  EXPECT_EQ(err.code, kLmUnknownModelType);
}

TEST(CountsToLm, TransducersOfCountSetsScoreAsTheirArpaText) {
  const Owned<ngramCounts> counts = countSet(kWords, kTables);
  zarn_lm_error err;
  const Owned<zarn_kn_lm> lm = counts_to_kn_lm(counts.get(), 3, nullptr, 0, 0, &err);
  ASSERT_TRUE(lm);
  test::TempDir dir;
  const RcPtr<dynatrans> fst = lm_accumulator_to_transducer(lm.get(), (dir / "m.arpa").c_str(), 2, 0, 1, 0, &err);
  ASSERT_TRUE(fst) << err.text.c_str();
  const test::ArpaModel arpa(test::readFile(dir / "m.arpa"));
  for (const std::vector<std::string>& sentence :
       {std::vector<std::string>{"a", "b", "</s>"}, {"a", "a", "b", "</s>"}}) {
    const std::optional<std::vector<double>> costs = test::walkCosts(*fst, sentence);
    ASSERT_TRUE(costs);
    const std::vector<double> expected = arpa.costs(sentence);
    // A tolerance is needed because the expected costs are computed from numbers printed as text.
    for (size_t i = 0; i < sentence.size(); ++i) EXPECT_NEAR((*costs)[i], expected[i], 1e-5);
  }
}

}  // namespace
}  // namespace vrn
