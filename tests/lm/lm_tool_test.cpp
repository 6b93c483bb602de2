// The language-model commands of zarn-tool, run as a user runs them.
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/irstlm.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

test::CommandResult zarnTool(const std::string& arguments) {
  return test::runCommand(test::buildPath("bin/zarn-tool") + " " + arguments);
}

// "words\tcount" lines, equal n-grams added up.
std::map<std::string, double> countLines(const std::string& text) {
  std::map<std::string, double> counts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // An n-gram may hold blanks but no tab, so the last tab is where the count begins: "the
    // cat\t2" adds 2 to "the cat". Lines without a tab are passed over.
    const size_t tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    counts[line.substr(0, tab)] += std::stod(line.substr(tab + 1));
  }
  return counts;
}

// Every n-gram of orders 1..order of each line between "<s>" and "</s>".
std::map<std::string, double> countsOf(const std::string& text, size_t order) {
  std::map<std::string, double> counts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> words = test::tokens("<s> " + line + " </s>");
    for (size_t start = 0; start < words.size(); ++start) {
      std::string ngram;
      // The string grows by one word per step and each stage is counted, so a start position
      // yields one n-gram of each order that still fits. For the line "a b" and order 2 these are
      // "<s>", "<s> a", "a", "a b", "b", "b </s>" and "</s>". No n-gram runs across a line end.
      for (size_t n = 0; n < order && start + n < words.size(); ++n) {
        ngram += (n ? " " : "") + words[start + n];
        ++counts[ngram];
      }
    }
  }
  return counts;
}

// Six different words, which with "<s>" and "</s>" make the eight unigrams expected of the trained
// models below.
constexpr const char* kText = "the cat sat\nthe dog sat\nthe cat ran\na dog ran\n";
constexpr const char* kMore = "the cat sat on the mat\n";

TEST(LmTool, CountsAndMergedCountsAreThoseOfTheText) {
  const test::TempDir dir;
  test::writeFile(dir / "a.txt", kText);
  test::writeFile(dir / "b.txt", kMore);
  for (const size_t order : {1u, 2u, 3u}) {
    SCOPED_TRACE(order);
    const std::string n = " -n " + std::to_string(order) + " ";
    // The blank inside "a.txt " separates the two arguments: / binds tighter than +, so it ends
    // the first path.
    ASSERT_EQ(zarnTool("count" + n + dir / "a.txt " + dir / "a.counts").exitCode, 0);
    ASSERT_EQ(zarnTool("count" + n + dir / "b.txt " + dir / "b.counts").exitCode, 0);
    EXPECT_EQ(countLines(test::readFile(dir / "a.counts")), countsOf(kText, order));
    const test::CommandResult merged = zarnTool("merge " + dir / "a.counts " + dir / "b.counts " + dir / "ab.counts");
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(countLines(test::readFile(dir / "ab.counts")), countsOf(std::string(kText) + kMore, order));
  }
  // The merge's working files go with it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  // Two texts, their two count files and the merged one; each order overwrites the count files of
  // the one before.
  EXPECT_EQ(files, 5u);
}

// Both models are read by IRSTLM, and the unigram probabilities of each add up to 1.
TEST(LmTool, TrainedModelsAreArpaThatThePeerReads) {
  const test::TempDir dir;
  test::writeFile(dir / "text.txt", kText);
  test::writeFile(dir / "heldout.txt", "<s> the dog sat </s>\n<s> a cat ran </s>\n");
  for (const std::string model : {"kn -n 3", "katz -n 3 -k 0"}) {
    SCOPED_TRACE(model);
    const test::CommandResult trained = zarnTool(model + " " + dir / "text.txt " + dir / "lm.arpa");
    ASSERT_EQ(trained.exitCode, 0) << trained.err;
    EXPECT_EQ(trained.out, "");  // The trainers' traces only with -v.
    std::istringstream arpa(test::readFile(dir / "lm.arpa"));
    double sum = 0;
    size_t unigrams = 0;
    bool inUnigrams = false;
    for (std::string line; std::getline(arpa, line);) {
      // A line that starts with a backslash begins or ends a section, so the flag is on from
      // "\1-grams:" to the next such line. The header itself has a single field and is left out by
      // the size check.
      if (line.starts_with("\\")) inUnigrams = line == "\\1-grams:";
      const std::vector<std::string> fields = test::tokens(line);
      if (!inUnigrams || fields.size() < 2) continue;
      ++unigrams;
      // "<s>" is listed among the eight unigrams but is never predicted, so its entry is no part
      // of the sum.
      if (fields[1] != "<s>") sum += std::pow(10.0, std::stod(fields[0]));
    }
    EXPECT_EQ(unigrams, 8u);
    EXPECT_NEAR(sum, 1.0, 1e-4);
    // By now the file has passed the checks that need no toolkit, so without IRSTLM the rest is
    // passed over rather than failed.
    if (!test::hasIrstlm()) continue;
    const test::CommandResult eval =
        test::runCommand("irstlm compile-lm " + dir / "lm.arpa --eval=" + dir / "heldout.txt");
    ASSERT_EQ(eval.exitCode, 0) << eval.err;
    // The eight are three words and "</s>" from each of the two held-out lines; "<s>" is not
    // counted.
    EXPECT_NE(eval.out.find("Nw=8 PP="), std::string::npos) << eval.out;
  }
}

// KenLM's bigram count file of a four-line text holds the bigrams of that text.
TEST(LmTool, ConvertsKenlmCountFiles) {
  const test::TempDir dir;
  const std::string data = test::sourcePath("tests/lm/data/kenlm-tiny");
  const test::CommandResult converted =
      zarnTool("kenlm -n 2 " + data + "-2.counts " + data + "-2.vocab " + dir / "tiny.counts");
  ASSERT_EQ(converted.exitCode, 0) << converted.err;
  std::map<std::string, double> bigrams;
  for (const auto& [ngram, count] : countsOf(test::readFile(data + ".txt"), 2)) {
    if (ngram.find(' ') != std::string::npos) bigrams[ngram] = count;
  }
  EXPECT_EQ(countLines(test::readFile(dir / "tiny.counts")), bigrams);
}

TEST(LmTool, GrammarModelAndItsRandomSentences) {
  const test::TempDir dir;
  test::writeFile(dir / "pets.grammar", "g = <s> ( the cat | a dog ) ( sat | ran ) </s> ;\n");
  const test::CommandResult built = zarnTool("grammar -n 2 " + dir / "pets.grammar " + dir / "pets.att");
  ASSERT_EQ(built.exitCode, 0) << built.err;
  EXPECT_NE(test::readFile(dir / "pets.att").find(" </s> </s> "), std::string::npos);
  ASSERT_EQ(zarnTool("sentences -c 20 -s 3 " + dir / "pets.att " + dir / "one.txt").exitCode, 0);
  ASSERT_EQ(zarnTool("sentences -c 20 -s 3 " + dir / "pets.att " + dir / "two.txt").exitCode, 0);
  const std::string sentences = test::readFile(dir / "one.txt");
  EXPECT_EQ(sentences, test::readFile(dir / "two.txt"));  // One seed, one draw.
  std::istringstream lines(sentences);
  size_t count = 0;
  // The loop counts every line, an empty one too. The boundary words are not among the six
  // allowed, so a sentence printed with them would fail.
  for (std::string line; std::getline(lines, line); ++count) {
    for (const std::string& word : test::tokens(line))
      EXPECT_TRUE(word == "the" || word == "cat" || word == "a" || word == "dog" || word == "sat" || word == "ran")
          << line;
  }
  EXPECT_EQ(count, 20u);
}

// A run whose input is missing or refused leaves the file it was to write as it was, or makes none, and says why.
TEST(LmTool, FailuresLeaveTheTargetAsItWas) {
  const test::TempDir dir;
  test::writeFile(dir / "bad.grammar", "g = <s> ( a </s> ;\n");
  test::writeFile(dir / "bad.counts", "a\t2\nb c\tnan\n");
  // The length is given because the bytes include zeros; built from the literal alone, the string
  // would end at the first of them and hold one byte.
  test::writeFile(dir / "junk", std::string("\x07\x00\x00\x00\xff\xff\xff\xff\x01\x02\x03\x04", 12));
  const std::string missing = dir / "missing.txt";
  const std::string junk = dir / "junk";
  struct Case {
    std::string command;
    std::string says;  // Part of what the failure prints.
  };
  // Each command lacks its last argument, the target, which the loop appends. An empty text is
  // found in any output, so the case that has it asks just for exit code 1 and some message.
  const Case cases[] = {
      {"count -n 2 " + missing, "Cannot read"},
      {"kn -n 2 " + missing, "Cannot read"},
      {"katz -n 2 " + missing, "Cannot read"},
      {"merge " + missing, "Cannot read"},
      {"merge " + dir / "bad.counts", "bad.counts, line 2 (b c\tnan): the count is not a count"},
      {"kenlm -n 2 " + missing + " " + missing, "Cannot convert"},
      {"kenlm -n 3 " + junk + " " + junk, "Cannot convert the counts of " + junk},
      {"grammar -n 2 " + dir / "bad.grammar", "Cannot build a language model of " + dir / "bad.grammar"},
      {"sentences " + missing, ""},
      {"sentences " + junk, "Unknown file type"},
  };
  for (const bool existing : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.command + (existing ? " over a file" : ""));
      std::filesystem::remove(dir / "out");
      if (existing) test::writeFile(dir / "out", "before\n");
      const test::CommandResult run = zarnTool(c.command + " " + dir / "out");
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_NE(run.err, "");
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      if (existing) {
        EXPECT_EQ(test::readFile(dir / "out"), "before\n");
      } else {
        EXPECT_FALSE(std::filesystem::exists(dir / "out"));
      }
      // Nor is anything left beside it.
      const auto entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
      // The two bad inputs and the junk file make three, and the target is the fourth where it
      // existed; missing.txt is never made.
      EXPECT_EQ(entries, existing ? 4 : 3);
    }
  }
  // Errors in the command line itself exit with 2, against 1 for a run that fails. "merge a" is
  // one name short, as the target has to follow the inputs.
  for (const char* usage : {"count 2 a b", "kn -n 4 a b", "katz -n 2 -k x a b", "sentences -c 0 a b", "merge a"}) {
    SCOPED_TRACE(usage);
    EXPECT_EQ(zarnTool(usage).exitCode, 2);
  }
}

}  // namespace
}  // namespace vrn
