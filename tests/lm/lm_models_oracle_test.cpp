// ARPA models of our trainers, of IRSTLM and of KenLM, read into our transducers and scored word by word against what
// those toolkits make of the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lm/katz/katz_trainer.h"
#include "lm/models/arpa_reader.h"
#include "lm/models/lm_builder.h"
#include "lm/models/lm_write.h"
#include "support/irstlm.h"
#include "support/lm_scoring.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

using Scores = std::vector<std::vector<double>>;  // log10 p of each word after "<s>", "</s>" included.

using test::hasIrstlm;
using test::IrstlmScores;
using test::irstlmScores;
using test::linesOf;
using test::sortedForIrstlm;

// Our transducer of the file, walked over each sentence.
Scores transducerScores(const std::string& arpa, const std::vector<std::string>& sentences) {
  // A model that fails to load, or a sentence that cannot be walked, is reported by EXPECT and
  // leaves an empty row, so there is still one row per sentence. ASSERT cannot stand here, as it
  // needs a function returning void; the callers' ASSERT_EQ on row lengths ends the comparison.
  zarn_lm_error err;
  const RcPtr<dynatrans> fst = zarn_lm_read_arpa(arpa.c_str(), 0, kLmTypeBang, nullptr, nullptr, &err);
  EXPECT_TRUE(fst) << err.text.c_str();
  Scores scores;
  for (const std::string& s : sentences) {
    std::vector<std::string> words = test::tokens(s);
    // The sentence end is scored as a word of its own, so three words give four scores. The start
    // is not among the words handed over.
    words.push_back("</s>");
    const std::optional<std::vector<double>> costs = fst ? test::walkCosts(*fst, words) : std::nullopt;
    EXPECT_TRUE(costs) << s;
    scores.emplace_back();
    for (const double cost : costs.value_or(std::vector<double>{})) scores.back().push_back(-cost);
  }
  return scores;
}

// IRSTLM is given a sorted copy while our side reads the file as it stands. The copy has one fixed
// name in dir, and each call overwrites it. A failed ASSERT leaves this function but not the test
// that called it, which goes on to its next model.
void expectIrstlmAgrees(const std::string& arpa, const std::vector<std::string>& sentences, const test::TempDir& dir) {
  const Scores ours = transducerScores(arpa, sentences);
  const std::string sorted = dir / "sorted.arpa";
  test::writeFile(sorted, sortedForIrstlm(test::readFile(arpa)));
  const IrstlmScores theirs = irstlmScores(sorted, sentences, dir);
  size_t precise = 0;
  for (size_t s = 0; s < sentences.size(); ++s) {
    ASSERT_EQ(ours[s].size(), theirs.values[s].size()) << sentences[s];
    for (size_t i = 0; i < ours[s].size(); ++i) {
      // Scores not marked precise get a bound of half a hundredth plus a little, enough for a
      // score rounded to two decimals: -1.23 may stand for anything from -1.235 to -1.225.
      EXPECT_NEAR(ours[s][i], theirs.values[s][i], theirs.precise[s][i] ? 1e-4 : 0.0051) << sentences[s] << " @" << i;
      precise += theirs.precise[s][i] ? 1 : 0;
    }
  }
  // Keeps the loose bound from carrying the whole comparison: on average more than one score per
  // sentence must have been held to 1e-4. With no sentences this is 0 > 0, which fails, so an
  // empty list cannot pass.
  EXPECT_GT(precise, sentences.size());
}

struct Text {
  std::vector<std::string> train;
  std::vector<std::string> heldOut;  // Of words that the training text has.
};

Text zipfText() {
  Text text;
  text.train = test::zipfSentences(40000, 300, 1);
  std::set<std::string> known;
  for (const std::string& s : text.train)
    for (const std::string& w : test::tokens(s)) known.insert(w);
  for (const std::string& s : test::zipfSentences(1500, 300, 2)) {
    const std::vector<std::string> words = test::tokens(s);
    // One unknown word drops the whole sentence. The scores compared later thus do not depend on
    // how either side treats words outside the vocabulary.
    if (std::all_of(words.begin(), words.end(), [&](const std::string& w) { return known.count(w); }))
      text.heldOut.push_back(s);
  }
  return text;
}

TEST(LmModelOracles, IrstlmScoresOurArpaFilesAsOurTransducersDo) {
  ASSERT_TRUE(hasIrstlm()) << "irstlm is not installed; scripts/setup.sh installs it";
  const Text text = zipfText();
  ASSERT_GT(text.heldOut.size(), 50u);
  test::TempDir dir;
  for (uint16_t order = 1; order <= 3; ++order) {
    SCOPED_TRACE(order);
    test::QuietConsole quiet;
    Owned<zarn_kn_lm> kn = zarn_kn_lm_new_size(order, 512);
    for (const std::string& s : text.train) zarn_lm_add_data_kn(kn.get(), ("<s> " + s + " </s>").c_str());
    zarn_lm_error err;
    zarn_lm_write(kn.get(), (dir / "kn.arpa").c_str(), kKneserNeyModel, &err);
    ASSERT_EQ(err.code, 0u);
    expectIrstlmAgrees(dir / "kn.arpa", text.heldOut, dir);

    zarn_kn_lm_write(kn.get(), nullptr, &err);
    RcPtr<dynatrans> built = zarn_dynatrans_new();
    ASSERT_TRUE(zarn_kn_lm_write_arpa_lm(kn.get(), (dir / "kn2.arpa").c_str(), kLmTypeBang, built.get(), 0, &err));
    expectIrstlmAgrees(dir / "kn2.arpa", text.heldOut, dir);

    const std::string lines = dir / "train.txt";
    test::writeFile(lines, linesOf(text.train, "<s> ", " </s>"));
    uint64_t count = 0;
    const Owned<lm_wordlist> list = wordlist_from_lines_32(lines.c_str(), 0, nullptr, nullptr, nullptr, &count);
    // The trainer is handed a bare pointer to the word list, so the list has to exist first. Being
    // declared first, it is also destroyed last.
    Owned<katzTrainer> katz = new_katzTrainer_32_uniform(order, list.get(), 0, 0.5f, 1.0f, 1.0f, 0, 1, 0);
    for (const std::string& s : text.train)
      zarn_lm_add_sentence_katz_32(katz.get(), ("<s> " + s + " </s>").c_str(), 1, &err);
    zarn_lm_write(katz.get(), (dir / "katz.arpa").c_str(), kKatzModel, &err);
    ASSERT_EQ(err.code, 0u) << err.text.c_str();
    expectIrstlmAgrees(dir / "katz.arpa", text.heldOut, dir);
  }
}

// Here IRSTLM does the training and its model goes through our reader. build-lm.sh leaves a
// compressed model, which compile-lm with --text=yes turns into plain ARPA text; each exit code is
// checked, since the next step needs the output.
TEST(LmModelOracles, OurTransducersScoreIrstlmModelsAsIrstlmDoes) {
  ASSERT_TRUE(hasIrstlm()) << "irstlm is not installed; scripts/setup.sh installs it";
  const Text text = zipfText();
  test::TempDir dir;
  test::writeFile(dir / "train.txt", linesOf(text.train, "<s> ", " </s>"));
  for (const int order : {2, 3}) {
    SCOPED_TRACE(order);
    const std::string model = dir / ("irst" + std::to_string(order));
    const auto built =
        test::runCommand("irstlm build-lm.sh -i " + (dir / "train.txt") + " -n " + std::to_string(order) + " -o " +
                         model + ".gz -s kneser-ney -t " + (dir / "stat"));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const auto compiled = test::runCommand("irstlm compile-lm " + model + ".gz --text=yes " + model + ".arpa");
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;
    expectIrstlmAgrees(model + ".arpa", text.heldOut, dir);
  }
}

std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(test::readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The perplexity of the model over the held-out words that it knows, each after the words before it in its sentence
// (unknown ones read as "<unk>").
double knownWordPerplexity(const test::ArpaModel& model, const std::vector<std::string>& sentences) {
  // Sums log10 probabilities and raises 10 to the negated mean: two known words at -1 and -2 give
  // 10^1.5, about 31.6. A text with no known word divides 0 by 0, and the NaN then fails the
  // comparisons in the test below.
  double logSum = 0;
  size_t words = 0;
  for (const std::string& sentence : sentences) {
    std::vector<std::string> history = {"<s>"};
    std::vector<std::string> tokens = test::tokens(sentence);
    tokens.push_back("</s>");
    for (const std::string& word : tokens) {
      const std::string known = model.knows(word) ? word : "<unk>";
      // An unknown word adds nothing to the sum or the word count, but still enters the history as
      // "<unk>". The history grows after the scoring, so a word is never part of its own context.
      if (known == word) {
        logSum += model.logProb(history, word);
        ++words;
      }
      history.push_back(known);
    }
  }
  return std::pow(10.0, -logSum / static_cast<double>(words));
}

// On real text the Katz model predicts held-out words about as well as IRSTLM's Witten-Bell model of the same order and
// n-gram cut-off does.
TEST(LmModelOracles, KatzHeldOutPerplexityIsNearWittenBells) {
  ASSERT_TRUE(hasIrstlm()) << "irstlm is not installed; scripts/setup.sh installs it";
  test::TempDir dir;
  const std::string train = dir / "train.txt";
  test::writeFile(train, linesOf(fileLines(test::sourcePath("tests/lm/data/kenlm-corpus.txt")), "<s> ", " </s>"));
  const std::vector<std::string> heldOut = fileLines(test::sourcePath("tests/lm/data/kenlm-heldout.txt"));
  for (const uint16_t cutoff : {0, 1}) {
    SCOPED_TRACE(cutoff);
    const std::string wb = dir / ("wb" + std::to_string(cutoff));
    const auto built = test::runCommand("irstlm build-lm.sh -i " + train + " -n 3 -o " + wb + ".gz -s witten-bell -t " +
                                        wb + ".stat" + (cutoff ? " -p" : ""));
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const auto compiled = test::runCommand("irstlm compile-lm " + wb + ".gz --text=yes " + wb + ".arpa");
    ASSERT_EQ(compiled.exitCode, 0) << compiled.err;

    // Singletons are pruned above the unigrams, as IRSTLM prunes them.
    const uint16_t cutoffs[] = {0, cutoff, cutoff};
    const float discounts[] = {0.5f, 0.5f, 0.5f};
    const std::string katz = dir / ("katz" + std::to_string(cutoff) + ".arpa");
    {
      test::QuietConsole quiet;
      uint64_t count = 0;
      Owned<lm_wordlist> list = wordlist_from_lines_32(train.c_str(), 0, "<unk>", nullptr, nullptr, &count);
      Owned<katzTrainer> kt = new_katzTrainer_32_wordlist(3, list.get(), cutoffs, discounts, 1.0f, 1.0f, 0, 1, 0);
      zarn_lm_error err;
      // These lines were read back from the training file and already carry "<s>" and "</s>", so
      // they are added as they stand.
      for (const std::string& line : fileLines(train)) zarn_lm_add_sentence_katz_32(kt.get(), line.c_str(), 1, &err);
      zarn_lm_write(kt.get(), katz.c_str(), kKatzModel, &err);
      ASSERT_EQ(err.code, 0u) << err.text.c_str();
    }
    const double theirs = knownWordPerplexity(test::ArpaModel(test::readFile(wb + ".arpa")), heldOut);
    const double ours = knownWordPerplexity(test::ArpaModel(test::readFile(katz)), heldOut);
    // Guards the ratio below, which would also be near 1 if both models were broken alike. The
    // ratio may be off by a quarter: against 200, anything from 150 to 250 passes.
    EXPECT_GT(theirs, 20);
    EXPECT_NEAR(ours / theirs, 1.0, 0.25) << ours << " against " << theirs;
  }
}

// KenLM's per-word scores of the held-out text: "word=id order log10p" entries separated by tabs.
Scores kenlmQuery(const std::string& text) {
  // Starts with one open row. Each entry adds the number after its last blank, and one that begins
  // with "</s>=" closes the row and opens the next: "a=5 1 -2.5" and "</s>=2 2 -0.5" make one row
  // of -2.5 and -0.5. Pieces without a blank, such as a lone newline after the last tab, are
  // skipped.
  Scores scores(1);
  std::istringstream in(text);
  for (std::string entry; std::getline(in, entry, '\t');) {
    const size_t space = entry.rfind(' ');
    if (space == std::string::npos) continue;
    scores.back().push_back(std::stod(entry.substr(space + 1)));
    if (entry.rfind("</s>=", 0) == 0) scores.emplace_back();
  }
  // The row opened after the last "</s>=" is empty and goes. Were the text cut off inside a
  // sentence, its partial row would go instead, and the test's check on the number of rows would
  // notice.
  scores.pop_back();
  return scores;
}

TEST(LmModelOracles, OurTransducersScoreKenlmModelsAsItsQueryDoes) {
  const std::vector<std::string> heldOut = [] {
    std::vector<std::string> sentences;
    std::istringstream in(test::readFile(test::sourcePath("tests/lm/data/kenlm-heldout.txt")));
    for (std::string line; std::getline(in, line);) sentences.push_back(line);
    return sentences;
  }();
  // Pins the size of the data file. Rows and sentences are paired by position, so a line lost on
  // one side would shift the pairs after it.
  ASSERT_EQ(heldOut.size(), 51u);
  for (const int order : {2, 3}) {
    SCOPED_TRACE(order);
    const std::string arpa = test::sourcePath("tests/lm/data/kenlm-corpus-" + std::to_string(order) + ".arpa");
    const Scores expected =
        kenlmQuery(test::readFile(test::sourcePath("tests/lm/data/kenlm-heldout-" + std::to_string(order) + ".query")));
    ASSERT_EQ(expected.size(), heldOut.size());
    const test::ArpaModel model(test::readFile(arpa));
    std::vector<std::string> known;  // Words outside the vocabulary read as "<unk>".
    // Each word maps to one word, so the sentence keeps its length and its scores stay in step
    // with KenLM's: with "cat" unknown, "the cat" becomes "the <unk>".
    for (const std::string& s : heldOut) {
      std::string mapped;
      for (const std::string& w : test::tokens(s))
        mapped += (mapped.empty() ? "" : " ") + (model.knows(w) ? w : "<unk>");
      known.push_back(mapped);
    }
    const Scores ours = transducerScores(arpa, known);
    for (size_t s = 0; s < heldOut.size(); ++s) {
      ASSERT_EQ(ours[s].size(), expected[s].size()) << heldOut[s];
      for (size_t i = 0; i < ours[s].size(); ++i)
        EXPECT_NEAR(ours[s][i], expected[s][i], 1e-4) << heldOut[s] << " @" << i;
    }
  }
}

}  // namespace
}  // namespace vrn
