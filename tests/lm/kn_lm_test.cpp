/*
 * Trains Kneser-Ney models on short sentences and checks the counts, the ARPA text, the numbers
 * kept in memory, the error codes and the heap they use. The common path is train, then writeText,
 * then parse, which turns the written file into a map from word sequences to numbers. The expected
 * numbers come from referenceModel, which works from the sentences alone and shares no state with
 * the trainer, so an error in the trainer's counting or in its formulas shows as a difference. The
 * last two tests watch the heap instead: one bounds the bytes per n-gram, the other makes
 * allocation fail in the Kneser-Ney and the Katz trainer.
 */
#include "lm/models/kn_lm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/stream/file_streams.h"
#include "lm/counts/count_readers.h"
#include "lm/katz/katz_trainer.h"
#include "lm/models/lm_write.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

using Words = std::vector<std::string>;

const std::vector<std::string>& kCorpus = test::kTenSentences;

// Numbers of one n-gram, as base-10 logarithms. bow means something only while hasBow is set;
// without it the 0 stands for a factor of one.
struct Line {
  double lp = 0;
  double bow = 0;
  bool hasBow = false;
};
using Model = std::map<Words, Line>;

// Splits at runs of white space, so tabs and spaces both separate fields and an empty text gives
// no words.
Words split(const std::string& text) {
  std::istringstream in(text);
  Words words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The lines are keyed by their words, so an n-gram written twice is held once. A test that
// compares counts with lines therefore also notices a repeated line.
struct Arpa {
  std::string text;
  Model lines;
  std::map<int, uint64_t> counts;
};

// Reads in one pass, with order as the state: it is 0 until the first section title, which keeps
// the header out of the n-gram branch. An n-gram line must hold at least a number and as many
// words as its section says, since the words are taken by position without a further check.
Arpa parse(const std::string& text) {
  Arpa arpa{text, {}, {}};
  std::istringstream in(text);
  int order = 0;
  for (std::string line; std::getline(in, line);) {
    // For "ngram 2=17", stoi reads "2=17" up to the equals sign and gives 2, and the rest after
    // that sign gives 17.
    if (line.rfind("ngram ", 0) == 0) {
      arpa.counts[std::stoi(line.substr(6))] = std::stoull(line.substr(line.find('=') + 1));
    } else if (line.size() > 1 && line[0] == '\\' && line.find("-grams:") != std::string::npos) {
      // Skipping the backslash leaves "2-grams:", of which stoi takes the leading 2.
      order = std::stoi(line.substr(1));
    } else if (order > 0 && !line.empty() && line[0] != '\\') {
      const Words fields = split(line);
      // A line has a back-off when it has two fields more than words: in section 2, "-0.5 a b
      // -0.3" has four fields and "-0.5 a b" has three.
      Line value{std::stod(fields[0]), 0, fields.size() == static_cast<size_t>(order) + 2};
      if (value.hasBow) value.bow = std::stod(fields.back());
      arpa.lines[Words(fields.begin() + 1, fields.begin() + 1 + order)] = value;
    }
  }
  return arpa;
}

// The sentences go in as they are, so a caller that wants sentence marks writes them itself. room
// is the number of words the arrays can hold. The result of adding is not looked at here; tests
// see a refused word through the console and the counts.
Owned<zarn_kn_lm> train(uint16_t order, const std::vector<std::string>& corpus, uint32_t room = 64) {
  Owned<zarn_kn_lm> lm = zarn_kn_lm_new_size(order, room);
  for (const std::string& s : corpus) zarn_lm_add_data_kn(lm.get(), s.c_str());
  return lm;
}

// The file is read whatever err holds, so a caller also gets the text of a write that stopped
// half-way. It is copied into a string before the folder object goes out of scope.
std::string writeText(zarn_kn_lm* lm, zarn_lm_error* err) {
  test::TempDir dir;
  const std::string path = dir / "m.arpa";
  zarn_lm_write(lm, path.c_str(), kKneserNeyModel, err);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Zero, negative and tiny values all give -30.999999, the number the written models use for no
// probability. For example, 1e-31 itself fails the comparison and takes the floor instead of -31.
double flooredLog(double x) { return x > 1e-31 ? std::log10(x) : -30.999999; }

// Interpolated Kneser-Ney with the discount 1, from the counts of the corpus alone, in double precision. Every
// sentence opening counts as a left context of its first bigram.
Model referenceModel(int order, const std::vector<std::string>& corpus) {
  std::map<Words, double> c;                             // Raw counts of every order.
  std::map<Words, std::set<std::string>> before, after;  // Distinct left and right neighbours.
  std::map<Words, double> openings;                      // Left contexts given by sentence openings.
  std::set<std::string> vocab;
  for (const std::string& s : corpus) {
    const Words w = split(s);
    for (size_t i = 0; i < w.size(); ++i) {
      vocab.insert(w[i]);
      // The second condition keeps n-grams inside their sentence: in a sentence of three words,
      // position 2 gives a unigram and nothing longer.
      for (int n = 1; n <= order && i + n <= w.size(); ++n) {
        const Words g(w.begin() + i, w.begin() + i + n);
        c[g] += 1;
        // Neighbours go into sets, so a context seen ten times counts once. The first word of a
        // sentence gets no left neighbour here, which is why openings are counted apart.
        if (i > 0) before[g].insert(w[i - 1]);
        if (i + n < w.size()) after[g].insert(w[i + n]);
      }
    }
    // Openings are counted per sentence, not per distinct neighbour: two sentences starting "<s>
    // a" give that bigram 2. A sentence of one word has no bigram to credit.
    if (w.size() >= 2) openings[{w[0], w[1]}] += 1;
  }
  const auto leftCount = [&](const Words& g) {  // N1+(. g), with sentence openings for bigrams of order 3.
    // Asking count first keeps the lookup from inserting an empty set for an n-gram without
    // neighbours.
    double n = before.count(g) ? before[g].size() : 0;
    if (order == 3 && g.size() == 2 && openings.count(g)) n += openings[g];
    return n;
  };
  const auto rightCount = [&](const Words& g) { return after.count(g) ? static_cast<double>(after[g].size()) : 0.0; };
  double bigramTypes = 0;
  for (const auto& [g, n] : c) bigramTypes += g.size() == 2 ? 1 : 0;
  // With the sentence "<s> a </s>" given twice and order 3, the bigram "<s> a" has 2 left
  // contexts, both openings, so the sum for "<s>" is 2; "a </s>" has the one neighbour "<s>", so
  // the sum for "a" is 1.
  const auto middle = [&](const std::string& w) {  // N1+(. w .) as the sum of N1+(. w v) over v.
    double n = 0;
    for (const auto& [g, x] : c)
      if (g.size() == 2 && g[0] == w) n += leftCount(g);
    return n;
  };
  const double W = static_cast<double>(vocab.size());
  Model model;
  double mass = 0;
  // The count of "<s>" is part of total although the word itself gets the floor. Its share is not
  // lost: it falls to "</s>" at the end.
  if (order == 1) {
    double total = 0;
    for (const std::string& w : vocab) total += c[{w}];
    for (const std::string& w : vocab)
      model[{w}].lp = w == "<s>" ? -30.999999 : flooredLog(c.count({w}) ? c[{w}] / total : 1 / W);
  }
  // The share of distinct bigrams that end in w: if 3 of 12 bigram types do, the result is 0.25.
  // The corpus must hold at least one bigram, or this divides by zero.
  const auto continuation = [&](const std::string& w) { return leftCount({w}) / bigramTypes; };
  if (order == 2) {
    for (const std::string& w : vocab) {
      model[{w}].lp = w == "<s>" || leftCount({w}) == 0 ? -30.999999 : flooredLog(continuation(w));
      // Taking 1 from the count of each distinct follower frees as many counts as there are
      // followers. A word seen 4 times before 3 different words gives 3/4 of its mass to the
      // back-off; "</s>" has no follower and so no back-off.
      const double bow = rightCount({w}) / c[{w}];
      model[{w}].hasBow = bow > 0;
      model[{w}].bow = flooredLog(bow);
    }
    // Continuing that example, a bigram seen twice after a word seen 4 times with 3 followers,
    // whose second word has continuation 0.25, gets 1/4 + 3/4 * 0.25 = 0.4375.
    for (const auto& [g, n] : c)
      if (g.size() == 2)
        model[g].lp = flooredLog((n - 1) / c[{g[0]}] + rightCount({g[0]}) / c[{g[0]}] * continuation(g[1]));
  }
  // Below the top order the distinct left contexts take the place of raw counts, in the share of
  // the bigram as well as in the divisor m. The word a must start some bigram, as otherwise m is
  // zero.
  const auto bigram = [&](const std::string& a, const std::string& b) {
    const double m = middle(a);
    return std::max(leftCount({a, b}) - 1, 0.0) / m + rightCount({a}) / m * continuation(b);
  };
  if (order == 3) {
    for (const std::string& w : vocab) {
      // A word needs neighbours on both sides to get a probability here. "</s>" has none on its
      // right, so it takes the floor for now and receives its real value from the remaining mass
      // below.
      const bool seen = w != "<s>" && leftCount({w}) > 0 && rightCount({w}) > 0 && middle(w) > 0;
      model[{w}].lp = seen ? flooredLog(continuation(w)) : -30.999999;
      const double m = middle(w);
      model[{w}].hasBow = m > 0;
      model[{w}].bow = m > 0 ? flooredLog(rightCount({w}) / m) : 0;
    }
    for (const auto& [g, n] : c) {
      if (g.size() == 2) {
        model[g].lp = flooredLog(bigram(g[0], g[1]));
        // A bigram's back-off divides by its raw count, because it is the history of trigrams and
        // those are counted raw.
        const double bow = rightCount(g) / n;
        model[g].hasBow = bow > 0;
        model[g].bow = flooredLog(bow);
      }
      if (g.size() == 3) {
        // The top order uses raw counts and falls back on the bigram formula, not on the raw
        // bigram share.
        const double h = c[{g[0], g[1]}];
        model[g].lp = flooredLog((n - 1) / h + rightCount({g[0], g[1]}) / h * bigram(g[1], g[2]));
      }
    }
  }
  // In orders 1 and 3 the sentence end takes what the other words leave. For the single sentence
  // "<s> a </s>" in order 1, "a" has 1/3 and "<s>" practically nothing, so "</s>" gets 2/3. In
  // order 2 it keeps its own continuation share.
  if (order != 2) {
    for (const auto& [g, line] : model)
      if (g.size() == 1 && g[0] != "</s>") mass += std::pow(10.0, line.lp);
    model[{"</s>"}].lp = flooredLog(1 - mass);
  }
  return model;
}

TEST(KneserNey, EqualsTheInterpolatedFormulaForEveryOrder) {
  for (const int order : {1, 2, 3}) {
    SCOPED_TRACE(order);
    test::ConsoleCapture console;
    Owned<zarn_kn_lm> lm = train(static_cast<uint16_t>(order), kCorpus);
    zarn_lm_error err;
    const Arpa arpa = parse(writeText(lm.get(), &err));
    EXPECT_EQ(err.code, 0u);
    EXPECT_EQ(console.out, "");
    EXPECT_EQ(arpa.text.rfind("\n\\data\\\n", 0), 0u);
    EXPECT_TRUE(arpa.text.ends_with("\n\\end\\\n"));
    const Model expected = referenceModel(order, kCorpus);
    // Equal sizes, together with finding each expected n-gram below, mean that the two models hold
    // exactly the same n-grams.
    ASSERT_EQ(arpa.lines.size(), expected.size());
    // Order 2 rounds its interpolation weight and discounted share to single precision.
    const double tolerance = order == 2 ? 2e-6 : 1e-6 + 1e-9;
    for (const auto& [words, line] : expected) {
      const auto found = arpa.lines.find(words);
      ASSERT_NE(found, arpa.lines.end()) << words[0];
      EXPECT_NEAR(found->second.lp, line.lp, tolerance) << words.size() << "-gram " << words[0];
      // A back-off at the floor is expected to be missing from the text, so a reference value of
      // -30.999999 counts as none.
      EXPECT_EQ(found->second.hasBow, line.hasBow && line.bow > -30.999999) << words[0];
      if (line.hasBow && found->second.hasBow) {
        EXPECT_NEAR(found->second.bow, line.bow, tolerance) << words[0];
      }
    }
    for (int n = 1; n <= order; ++n) {
      uint64_t lines = 0;
      for (const auto& [words, line] : arpa.lines) lines += words.size() == static_cast<size_t>(n) ? 1 : 0;
      EXPECT_EQ(arpa.counts.at(n), lines) << n;
    }
  }
}

// For a history, the probabilities of all words, found directly or by backing off, must add up to
// one. This checks that the back-off weights fit the discounted mass without using the reference
// formulas.
TEST(KneserNey, SeenHistoriesSumToOneOverTheVocabulary) {
  Owned<zarn_kn_lm> lm = train(3, kCorpus);
  zarn_lm_error err;
  const Model model = parse(writeText(lm.get(), &err)).lines;
  // Takes its words by value because it shortens them. If "a b c" has no line, the weight of "a b"
  // is added and "b c" is tried, then that of "b" and the word "c" alone. A history without a line
  // adds nothing. The last word needs a unigram line, or the loop would run out of words.
  const auto logOf = [&](Words g) -> double {  // Back-off scoring of the last word after the others.
    double weight = 0;
    while (!model.count(g)) {
      const Words history(g.begin(), g.end() - 1);
      const auto h = model.find(history);
      if (h != model.end() && h->second.hasBow) weight += h->second.bow;
      g.erase(g.begin());
    }
    return weight + model.at(g).lp;
  };
  std::set<std::string> vocab;
  for (const auto& [g, line] : model) vocab.insert(g[0]);
  for (const auto& [history, line] : model) {
    // Trigrams are no history in a model of order 3, and nothing follows "</s>", so neither has a
    // distribution to sum.
    if (history.size() == 3 || history.back() == "</s>") continue;
    double total = 0;
    for (const std::string& w : vocab) {
      Words g = history;
      g.push_back(w);
      total += std::pow(10.0, logOf(g));
    }
    EXPECT_NEAR(total, 1.0, 1e-5) << history[0] << (history.size() > 1 ? " " + history[1] : "");
  }
}

TEST(KneserNey, CountsSentenceOpeningsAsNewContexts) {
  Owned<zarn_kn_lm> lm = train(3, {"<s> a </s>", "<s> a </s>"});
  const uint32_t bos = wordlist_find_32(lm->vocab.get(), "<s>");
  const uint32_t a = wordlist_find_32(lm->vocab.get(), "a");
  const uint32_t eos = wordlist_find_32(lm->vocab.get(), "</s>");
  uint8_t found = 0;
  // "<s> a" has no left neighbour, so its 2 comes from the two openings alone. "a </s>" is seen
  // twice as well, but after the same word, and so has 1.
  EXPECT_EQ(get_lm_dhash2(lm->nPrecede2, bos, a, &found), 2);
  EXPECT_EQ(lm->nMiddle[bos], 2);
  EXPECT_EQ(get_lm_dhash2(lm->nPrecede2, a, eos, &found), 1);

  // A one-word sentence changes only its word's count.
  for (const uint16_t order : {1, 2, 3}) {
    Owned<zarn_kn_lm> one = train(order, {"solo"});
    EXPECT_EQ(one->uni[0], 1);
    EXPECT_EQ(one->nBigrams, 0u);
    EXPECT_EQ(one->nMiddle[0], 0);
  }
}

TEST(KneserNey, DropsTheRestOfASentenceAtAWordBeyondItsArrays) {
  for (const uint16_t order : {1, 2, 3}) {
    SCOPED_TRACE(order);
    test::ConsoleCapture console;
    // Room for two words: the third would index past every per-word array.
    Owned<zarn_kn_lm> lm = train(order, {"<s> a b c </s>"}, 2);
    EXPECT_NE(console.out.find("Error! Failed in zarn_lm_add_data_"), std::string::npos);
    EXPECT_EQ(lm->uni.size(), 2u);
    EXPECT_EQ(lm->uni[0] + lm->uni[1], 2);  // "<s>" and "a" are counted once, nothing after them.
    // The pair "<s> a" is complete before the refused word is reached, so it stays counted.
    EXPECT_EQ(lm->nBigrams, order >= 2 ? 1u : 0u);
    zarn_lm_error err;
    const std::string text = writeText(lm.get(), &err);
    EXPECT_TRUE(text.ends_with("\\end\\\n"));
  }
  // A word too long for the vocabulary is refused, and ends its sentence too.
  test::ConsoleCapture console;
  const std::string sentence = "<s> " + std::string(600, 'x') + " b </s>";
  Owned<zarn_kn_lm> lm = train(3, {sentence});
  EXPECT_NE(console.out.find("Error! Failed in zarn_lm_add_data_kn_bigram"), std::string::npos);
  EXPECT_EQ(lm->nBigrams, 0u);
  EXPECT_EQ(wordlist_to_index_32_2(lm->vocab.get(), "b"), kNoId);  // The words after it stay unknown.
  // "<s>" was added before the overlong word, and it is all that the vocabulary holds.
  EXPECT_EQ(lm->vocab->count, 1u);
}

// The figures of the header are the numbers of lines that follow, whatever the counts left unused.
TEST(KneserNey, HeadersCountTheLinesWritten) {
  // Goes through the header's figures, so an order announced there without any line is looked up
  // as 0 and must be announced as 0.
  const auto expectHeaderMatches = [](zarn_kn_lm* lm) {
    zarn_lm_error err;
    const Arpa arpa = parse(writeText(lm, &err));
    std::map<int, uint64_t> lines;
    for (const auto& [words, line] : arpa.lines) ++lines[static_cast<int>(words.size())];
    for (const auto& [order, count] : arpa.counts) EXPECT_EQ(count, lines[order]) << order << "\n" << arpa.text;
  };
  for (const uint16_t order : {1, 2, 3}) {
    SCOPED_TRACE(order);
    test::ConsoleCapture console;
    // Words beyond the room of the arrays get no line.
    Owned<zarn_kn_lm> lm = train(order, {"<s> a </s>", "<s> b c d e </s>"}, 3);
    expectHeaderMatches(lm.get());
  }
  // A trigram whose bigram was cut away from the counts is left out.
  Owned<zarn_kn_lm> lm = train(3, kCorpus);
  const uint32_t cat = wordlist_to_index_32_2(lm->vocab.get(), "cat");
  const uint32_t mat = wordlist_to_index_32_2(lm->vocab.get(), "mat");
  // The trigram goes in directly instead of through a sentence, so nothing here counts the bigram
  // "mat cat" that would be its history.
  kn_add_trigram_count(lm.get(), mat, cat, cat, 2, 0);
  expectHeaderMatches(lm.get());
}

TEST(KneserNey, TermsWithoutCountsAddNothingInsteadOfInfinities) {
  for (const uint16_t order : {2, 3}) {
    SCOPED_TRACE(order);
    test::ConsoleCapture console;
    // Giving the sentence twice leaves n - 1 = 1 above the line of the fraction, so a division by
    // a zeroed count would print inf.
    Owned<zarn_kn_lm> lm = train(order, {"<s> a b </s>", "<s> a b </s>"});
    // Counts cut away under n-grams that stay: no word count, no middle count.
    for (double& x : lm->uni) x = 0;
    for (double& x : lm->nMiddle) x = 0;
    zarn_lm_error err;
    const std::string text = writeText(lm.get(), &err);
    EXPECT_EQ(text.find("inf"), std::string::npos) << text;
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  }
}

// The second write must replace the numbers of the first. The text written from the same counts
// serves as the measure, and each of its n-grams is looked up in the arrays.
TEST(KneserNey, InMemoryModelIsRebuiltFromTheCurrentCounts) {
  test::ConsoleCapture console;
  Owned<zarn_kn_lm> lm = train(3, kCorpus);
  zarn_lm_error err;
  zarn_kn_lm_write(lm.get(), nullptr, &err);
  ASSERT_EQ(err.code, 0u);
  zarn_lm_add_data_kn(lm.get(), "<s> the bird sat on the cat </s>");
  zarn_kn_lm_write(lm.get(), nullptr, &err);
  ASSERT_EQ(err.code, 0u);
  EXPECT_EQ(console.out.find("already in lm"), std::string::npos);

  const Model text = parse(writeText(lm.get(), &err)).lines;
  const auto id = [&](const char* w) { return wordlist_find_32(lm->vocab.get(), w); };
  for (const auto& [words, line] : text) {
    if (words.size() == 1) {
      EXPECT_NEAR(lm->logProb[0][id(words[0].c_str())], line.lp, 1e-6) << words[0];
    } else if (words.size() == 2) {
      // The slot is checked against the model's size before it is used as an index, so an n-gram
      // missing from memory fails the test instead of reading past the array.
      const uint64_t slot = kn_bigram_slot(*lm, id(words[0].c_str()), id(words[1].c_str()));
      ASSERT_LT(slot, lm->modelSize[1]);
      EXPECT_NEAR(lm->logProb[1][slot], line.lp, 1e-6) << words[0] << " " << words[1];
      // Where the text leaves the back-off out, memory holds the floor, while parse would report
      // 0.
      EXPECT_NEAR(lm->backoff[1][slot], line.hasBow ? line.bow : -30.999999, 1e-6);
    } else {
      const uint64_t slot = kn_trigram_slot(*lm, id(words[0].c_str()), id(words[1].c_str()), id(words[2].c_str()));
      ASSERT_LT(slot, lm->modelSize[2]);
      EXPECT_NEAR(lm->logProb[2][slot], line.lp, 1e-6);
    }
  }
}

TEST(KneserNey, OrderOneAboveOneStopsWithoutClosingLines) {
  test::ConsoleCapture console;
  // Many unseen words, each given 1/W, on top of the seen ones' whole mass.
  Owned<zarn_kn_lm> lm = zarn_kn_lm_new_size(1, 16);
  // Enters the words in the vocabulary without any sentence that contains them, so they are known
  // but unseen.
  for (const char* w : {"u1", "u2", "u3", "u4", "</s>"}) zarn_lm_add_word(lm.get(), w, 0);
  // By the reference formula, "a" and "b" have 1/2 each and the four unseen words 1/7 each of a
  // vocabulary of seven. That makes 1 + 4/7 before "</s>" gets anything.
  zarn_lm_add_data_kn(lm.get(), "a b");
  zarn_lm_error err;
  const std::string text = writeText(lm.get(), &err);
  EXPECT_EQ(err.code, static_cast<uint32_t>(kLmUnigramsAboveOne));
  EXPECT_EQ(text.find("\\end\\"), std::string::npos);
}

TEST(LmWrite, ReportsBadTypesOrdersAndFilesThatCannotBeWritten) {
  test::ConsoleCapture console;
  Owned<zarn_kn_lm> lm = train(2, kCorpus);
  zarn_lm_error err;
  zarn_lm_write(lm.get(), "/nonexistent-dir/m.arpa", kKneserNeyModel, &err);
  EXPECT_EQ(err.code, static_cast<uint32_t>(kLmCannotWrite));
  EXPECT_NE(console.err.find("Could not create: /nonexistent-dir/m.arpa"), std::string::npos);
  zarn_lm_write(lm.get(), nullptr, 7, &err);
  EXPECT_EQ(err.code, static_cast<uint32_t>(kLmUnknownModelType));
  // The order is changed in place on a trained model, so the refusal has to come from the check at
  // writing.
  lm->order = 4;
  zarn_lm_write(lm.get(), nullptr, kKneserNeyModel, &err);
  EXPECT_EQ(err.code, static_cast<uint32_t>(kLmBadOrder));
  // This device can be opened but fails when data is written, so it tests the error of writing
  // where the missing folder tests that of creating. The order must go back to 2 first, or the
  // write would be refused for it. Systems without the device skip the step.
  if (std::ifstream("/dev/full")) {
    lm->order = 2;
    zarn_lm_write(lm.get(), "/dev/full", kKneserNeyModel, &err);
    EXPECT_EQ(err.code, static_cast<uint32_t>(kLmCannotWrite));
  }
}

TEST(KneserNey, WritesItsCountsAsText) {
  test::TempDir dir;
  Owned<zarn_kn_lm> lm = train(3, {"<s> a b </s>", "<s> a b </s>"});
  const std::string path = dir / "c.txt";
  EXPECT_EQ(zarn_kn_lm_write_counts(lm.get(), path.c_str()), 1);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  // A set makes the comparison independent of the order in which the counts are written.
  std::set<std::string> lines;
  for (std::string line; std::getline(text, line);) lines.insert(line);
  for (const char* line : {"<s> 2.000000", "a 2.000000", "a b 2.000000", "<s> a b 2.000000", "a b </s> 2.000000"})
    EXPECT_TRUE(lines.count(line)) << line;
  // Four words, the three bigrams "<s> a", "a b" and "b </s>", and the trigrams "<s> a b" and "a b
  // </s>".
  EXPECT_EQ(lines.size(), 4u + 3u + 2u);
  EXPECT_EQ(zarn_kn_lm_write_counts(lm.get(), (dir / "no/c.txt").c_str()), -3);
  EXPECT_EQ(zarn_kn_lm_write_counts(nullptr, path.c_str()), -1);
}

}  // namespace
}  // namespace vrn

namespace vrn {
namespace {

// The trainer's memory follows its n-grams: a text of many words, each seen a few times, costs a few hundred bytes an
// n-gram, not a table of its own for every word of the vocabulary.
TEST(KneserNey, MemoryFollowsTheNgramsNotTheVocabulary) {
  const std::vector<std::string> sentences = test::zipfSentences(40000, 20000);
  std::set<std::string> words;
  for (const std::string& s : sentences)
    for (const std::string& w : test::tokens(s)) words.insert(w);
  const test::QuietConsole quiet;
  test::CountingHeap heap;
  // The two extra places are for "<s>" and "</s>", which are put around the sentences only when
  // they are added.
  Owned<zarn_kn_lm> lm = zarn_kn_lm_new_size(3, static_cast<uint32_t>(words.size() + 2));
  for (const std::string& s : sentences) zarn_lm_add_data_kn(lm.get(), ("<s> " + s + " </s>").c_str());
  const test::TempDir dir;
  zarn_lm_error err;
  zarn_lm_write(lm.get(), (dir / "lm.arpa").c_str(), kKneserNeyModel, &err);
  ASSERT_EQ(err.code, 0u);
  uint64_t ngrams = 0;
  std::istringstream arpa(test::readFile(dir / "lm.arpa"));
  // Stops at the first section title, so the sum of the header's figures is taken without going
  // through the n-grams themselves.
  for (std::string line; std::getline(arpa, line) && line != "\\1-grams:";)
    if (line.starts_with("ngram ")) ngrams += std::stoull(line.substr(line.find('=') + 1));
  // A text with few n-grams would say little about the cost of one; stopping here also keeps the
  // division below away from zero.
  ASSERT_GT(ngrams, 40000u);
  const double perNgram = static_cast<double>(heap.peakBytes()) / static_cast<double>(ngrams);
  RecordProperty("bytes_per_ngram", std::to_string(perNgram));
  EXPECT_LT(perNgram, 1000.0) << perNgram << " per n-gram: " << heap.peakBytes() << " bytes for " << ngrams
                              << " n-grams of " << words.size() << " words";
  lm.reset();
}

}  // namespace
}  // namespace vrn

namespace vrn {
namespace {

// Both trainers, counting and writing, under a heap that runs out: each step that runs out answers the code and the
// text of the request, and the process goes on; the trainer is then freed whole.
TEST(LmTrainers, RunningOutOfMemoryIsAFailureWithItsCode) {
  const test::TempDir dir;
  std::string text;
  for (int s = 0; s < 3000; ++s) {
    // Arithmetic instead of random numbers gives the same text on each run. The first line starts
    // with w0, w729 and w1458, as 104729 % 4000 is 729.
    for (int w = 0; w < 8; ++w) text += "w" + std::to_string((s * 7919 + w * 104729) % 4000) + (w < 7 ? " " : "\n");
  }
  test::writeFile(dir / "text", text);
  std::vector<std::string> sentences;
  // Each attempt to read appends a string first, including the one that fails at the end of the
  // text; pop_back then removes that empty last entry.
  for (std::istringstream in(text); std::getline(in, sentences.emplace_back());) {
  }
  sentences.pop_back();
  const Owned<lm_wordlist> list = wordlist_from_lines_32((dir / "text").c_str(), 0, "<s>", "</s>", nullptr, nullptr);
  ASSERT_TRUE(list);
  std::vector<const char*> words;
  // These pointers belong to the strings inside list, which must stay unchanged and outlive them.
  for (uint32_t i = 0; i < list->count; ++i) words.push_back(list->words[i].c_str());
  const uint16_t noCutoffs[3] = {};
  const size_t kWriteRoom = 256;

  for (const uint8_t type : {kKneserNeyModel, kKatzModel}) {
    SCOPED_TRACE(static_cast<int>(type));
    test::QuietConsole quiet;
    for (const bool whileCounting : {true, false}) {
      SCOPED_TRACE(whileCounting);
      // Declared before the trainers, so they are destroyed first, while the heap object still
      // exists.
      test::CountingHeap heap;
      Owned<zarn_kn_lm> kn;
      Owned<katzTrainer> kt;
      // One of kn and kt is set in a turn, and the later steps tell by kn which trainer they work
      // on.
      if (type == kKneserNeyModel) {
        kn = zarn_kn_lm_new_words(3, list->count, words.data());
      } else {
        kt = new_katzTrainer_32_wordlist(3, list.get(), noCutoffs, nullptr, 1.0F, 1.0F, 0, 1, 0);
      }
      // The limit is set after the trainer exists, 64 KiB above what is live, so that memory runs
      // out while sentences are added.
      if (whileCounting) heap.refuseBeyond(heap.liveBytes() + (64 << 10));
      Status counted;
      for (size_t s = 0; s < sentences.size() && counted.ok(); ++s) {
        const std::string sentence = "<s> " + sentences[s] + " </s>";
        counted =
            kn ? addKnSentence(kn.get(), sentence.c_str()) : addKatzSentence(kt.get(), sentence.c_str(), 0, 2, 1, 1);
      }
      zarn_lm_error err;
      if (whileCounting) {
        ASSERT_FALSE(counted.ok());
        // Puts the failed status into the same error object that a write fills, so one set of
        // checks serves both cases.
        lmErrorSet(&err, counted);
      } else {
        ASSERT_TRUE(counted.ok()) << counted.message();
        // Counting has to finish without a limit first; then 256 bytes are left, so that the write
        // is the step that runs out.
        heap.refuseBeyond(heap.liveBytes() + kWriteRoom);
        // A Kneser-Ney model written as text needs no memory of its own; the one kept in memory does.
        if (kn) {
          zarn_lm_write(kn.get(), nullptr, type, &err);
        } else {
          zarn_lm_write(kt.get(), (dir / "m.arpa").c_str(), type, &err);
        }
      }
      EXPECT_EQ(err.code, kLmOutOfMemory);
      EXPECT_TRUE(std::string(err.text.c_str()).starts_with("Failed to ")) << err.text.c_str();
      EXPECT_GT(heap.refusals(), 0u);
      // Lifts the limit before the trainers are destroyed at the end of the turn.
      heap.refuseBeyond(std::nullopt);
    }
  }
}

}  // namespace
}  // namespace vrn
