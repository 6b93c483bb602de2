// The language-model tools against plain counts of the same text and against a public toolkit.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/stream/file_streams.h"
#include "lm/katz/katz_writer.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

using test::NgramCounts;

// The markers become ordinary tokens of each line. That is why trainOn passes null where a
// boundary word could be given: the text already holds them.
std::vector<std::string> wrapped(const std::vector<std::string>& sentences) {
  std::vector<std::string> lines;
  for (const std::string& sentence : sentences) lines.push_back("<s> " + sentence + " </s>");
  return lines;
}

// Ends the last line with a newline as well; no lines give an empty string.
std::string linesOf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The file at path must already hold the same lines. The vocabulary comes from the file and the
// sentences from the vector, and the line count ties the two together. The word list is released
// on return, while the trainer lives on in the caller.
Owned<katzTrainer> trainOn(const std::string& path, const std::vector<std::string>& lines, uint16_t order, uint16_t k) {
  uint64_t count = 0;
  const Owned<lm_wordlist> list = wordlist_from_lines_32(path.c_str(), 0, nullptr, nullptr, nullptr, &count);
  EXPECT_EQ(count, lines.size());
  Owned<katzTrainer> kt = new_katzTrainer_32_uniform(order, list.get(), k, 0.5f, 1.0f, 1.0f, 0, 1, 0);
  zarn_lm_error err;
  for (const std::string& line : lines) zarn_lm_add_sentence_katz_32(kt.get(), line.c_str(), 1, &err);
  EXPECT_EQ(err.code, 0u);
  return kt;
}

// Only asks the shell whether the command can be found; the tool itself is not run.
bool hasIrstlm() { return test::runCommand("command -v irstlm").exitCode == 0; }

// IRSTLM counts across lines: its n-grams that span two sentences, or its leading pads, are not the text's.
NgramCounts irstlmCounts(const std::string& path, int order, const test::TempDir& dir) {
  // One output file per order, so that runs in the same directory do not overwrite each other.
  const std::string out = dir / ("ngt" + std::to_string(order));
  const auto run = test::runCommand("irstlm ngt -i=" + path + " -n=" + std::to_string(order) + " -gooout=y -o=" + out);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  NgramCounts counts;
  for (const auto& [ngram, count] : test::countLines(test::readFile(out), '\t')) {
    const std::vector<std::string> words = test::tokens(ngram);
    // For order 3, "cat </s> <s>" is dropped here because it runs from one sentence into the next.
    if (words.size() != size_t(order) || ngram.find("</s> <s>") != std::string::npos) continue;
    // Drops n-grams made of leading pads, such as "<s> <s> the". A sentence has one <s> of its
    // own, so two can't both belong to it.
    if (std::count(words.begin(), words.end(), "<s>") >= 2) continue;
    counts[ngram] = count;
  }
  // A lone <s> passes both filters above, so the extra one is taken off by hand. Had the tool
  // listed no <s>, this would leave -1 and the comparison would fail.
  if (order == 1) counts["<s>"] -= 1;
  return counts;
}

TEST(LmOracles, KatzCountFilesAndIrstlmCountTheSentencesPlainly) {
  test::TempDir dir;
  const std::vector<std::string> lines = wrapped(test::zipfSentences(100000, 20000));
  const std::string text = dir / "text";
  test::writeFile(text, linesOf(lines));
  // Orders 1 to 3 share this one map, as they share the trainer's single count file.
  const NgramCounts expected = test::plainCounts(lines, 1, 3);
  {
    test::QuietConsole quiet;
    Owned<katzTrainer> kt = trainOn(text, lines, 3, 0);
    zarn_lm_error err;
    ASSERT_TRUE(katz_counts_to_file_32(kt.get(), (dir / "counts").c_str(), 0, &err));
  }
  EXPECT_EQ(test::countLines(test::readFile(dir / "counts"), '\t'), expected);

  // A missing tool fails the test instead of skipping it. The check comes after the count file's
  // comparison, so that part still runs.
  ASSERT_TRUE(hasIrstlm()) << "irstlm is not installed; scripts/setup.sh installs it";
  for (int order = 1; order <= 3; ++order) {
    NgramCounts ofOrder;
    for (const auto& [ngram, count] : expected) {
      // The tool is run once per order, so the shared map is split by number of words: "the cat"
      // goes to order 2.
      if (test::tokens(ngram).size() == size_t(order)) ofOrder[ngram] = count;
    }
    EXPECT_EQ(irstlmCounts(text, order, dir), ofOrder) << order;
  }
}

// A model file read back into memory. N-grams of all orders share one map, keyed by their words,
// so the number of words in a key tells its order.
struct Arpa {
  std::map<std::string, std::pair<double, double>> entries;  // Log probability and back-off weight.
  std::map<int, int> declared;
  std::map<int, int> written;

  // log10 p(word | history) by backing off.
  double score(std::vector<std::string> words) const {
    double backoff = 0;
    while (!words.empty()) {
      const auto it = entries.find(test::joined(words, 0, words.size()));
      if (it != entries.end()) return backoff + it->second.first;
      const auto history = entries.find(test::joined(words, 0, words.size() - 1));
      // For "a b c" without an entry, the weight of "a b" is added if that history is listed, and
      // the search goes on with "b c". A single word has no history, hence the size test.
      if (history != entries.end() && words.size() > 1) backoff += history->second.second;
      words.erase(words.begin());
    }
    // Reached when not even the last word has an entry: -99 stands for a log probability of
    // practically nothing.
    return backoff - 99;
  }
};

Arpa readArpa(const std::string& text) {
  Arpa arpa;
  std::istringstream in(text);
  int order = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ngram ", 0) == 0) {
      // For "ngram 2=150", stoi stops at the equals sign, so declared[2] becomes 150.
      arpa.declared[std::stoi(line.substr(6))] = std::stoi(line.substr(line.find('=') + 1));
    } else if (line.size() > 2 && line[0] == '\\' && std::isdigit(static_cast<unsigned char>(line[1]))) {
      // "\3-grams:" sets the order to 3 for the entries below it. Lines such as "\data\" have no
      // digit after the backslash and change nothing.
      order = std::stoi(line.substr(1));
    } else if (line.find('\t') != std::string::npos) {
      // In "-1.2<tab>the cat<tab>-0.3" the tabs lie at 4 and 12, so the words are the 7 characters
      // from 5 on.
      const size_t tab = line.find('\t');
      const size_t second = line.find('\t', tab + 1);
      const std::string words =
          line.substr(tab + 1, second == std::string::npos ? std::string::npos : second - tab - 1);
      // An entry without a third field gets weight 0, which in logarithms leaves the score
      // unchanged.
      const double backoff = second == std::string::npos ? 0 : std::stod(line.substr(second + 1));
      arpa.entries[words] = {std::stod(line.substr(0, tab)), backoff};
      // Counts lines, not distinct keys, so a repeated n-gram still shows up against the declared
      // number.
      ++arpa.written[order];
    }
  }
  return arpa;
}

TEST(LmOracles, IrstlmScoresTheKatzModelAsABackOffComputationDoes) {
  ASSERT_TRUE(hasIrstlm()) << "irstlm is not installed; scripts/setup.sh installs it";
  test::TempDir dir;
  const std::vector<std::string> lines = wrapped(test::zipfSentences(20000, 300, 5));
  test::writeFile(dir / "text", linesOf(lines));
  {
    test::QuietConsole quiet;
    const uint16_t cutoffs[] = {0, 1, 1};
    const float discounts[] = {0.5f, 0.5f, 0.5f};
    uint64_t count = 0;
    const Owned<lm_wordlist> list =
        wordlist_from_lines_32((dir / "text").c_str(), 0, nullptr, nullptr, nullptr, &count);
    Owned<katzTrainer> kt = new_katzTrainer_32_wordlist(3, list.get(), cutoffs, discounts, 1.0f, 1.0f, 0, 1, 0);
    for (const std::string& line : lines) zarn_lm_add_sentence_katz_32(kt.get(), line.c_str(), 1, nullptr);
    RcPtr<ByteStream> stream = streamFromFileName((dir / "model.arpa").c_str(), "w");
    zarn_lm_error err;
    ASSERT_TRUE(discount_backoff_katz_32(kt.get(), stream.get(), &err)) << err.text.c_str();
    // The stream is closed, and the result checked, before the file is read back below.
    ASSERT_EQ(streamClose(*stream), StreamCode::Ok);
  }
  const Arpa arpa = readArpa(test::readFile(dir / "model.arpa"));
  // Compares order by order, so an n-gram section whose header number differs from its lines fails
  // here.
  EXPECT_EQ(arpa.declared, arpa.written);
  EXPECT_EQ(arpa.declared.size(), 3u);

  std::vector<std::string> scored(lines.begin(), lines.begin() + 200);
  test::writeFile(dir / "scored", linesOf(scored));
  // The slash binds tighter than the plus, so each path is built before the strings are joined.
  const auto run = test::runCommand("irstlm compile-lm " + dir / "model.arpa" + " --score=yes < " + dir / "scored");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::istringstream out(run.out);
  int compared = 0;
  for (std::string line; std::getline(out, line);) {
    // It leaves the first n-gram of a sentence, which is shorter than the model's order, unscored.
    if (line.rfind("> ", 0) != 0 || line.find(" p= ") == std::string::npos || line.find("p= NULL") != line.npos)
      continue;
    // For "> the cat<tab>", the tab lies at 9 and the 7 characters after "> " are the n-gram.
    const std::string ngram = line.substr(2, line.find('\t') - 2);
    const double natural = std::strtod(line.c_str() + line.find(" p= ") + 4, nullptr);
    // The tool's value is a natural logarithm and the model file's are base 10: -2.302585 becomes
    // -1.
    ASSERT_NEAR(natural / std::log(10.0), arpa.score(test::tokens(ngram)), 1e-4) << line;
    ++compared;
  }
  // Without this, output in which no line matched would pass with nothing compared.
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace vrn
