/*
 * Checks how count files are merged into one file grouped by n-gram order, how weights and
 * normalising change the counts, and when a merge is refused. A rig keeps a temporary directory
 * and the list of input paths: inputs are written first, a merge then runs over all of them, and
 * the result is read back from the directory. The last test calls the line-parsing functions
 * directly.
 */
#include "lm/counts/merge_counts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/lm_text.h"
#include "support/paths.h"

namespace vrn {
namespace {

struct MergeRig {
  test::TempDir dir;
  std::vector<std::string> names;

  void input(const std::string& text) {
    names.push_back(dir / ("in" + std::to_string(names.size())));
    test::writeFile(names.back(), text);
  }
  int merge(std::span<const double> weights, uint8_t realCounts, uint16_t maxOrder, uint8_t normalise,
            const std::string& output = "out") {
    // The pointers borrow the strings in names, which stays unchanged until the call returns.
    std::vector<const char*> inputs;
    for (const auto& name : names) inputs.push_back(name.c_str());
    return merge_count_files(inputs, (dir / output).c_str(), weights, nullptr, realCounts, maxOrder, normalise);
  }
  std::string output() const { return test::readFile(dir / "out"); }
};

TEST(MergeCounts, GroupsLinesByOrderAndLeavesTheOrderFilesEmpty) {
  MergeRig rig;
  rig.input("a\t2\na b\t1\n");
  rig.input("a b\t1\n\na 2");  // A blank line, and a last line without its newline.
  ASSERT_EQ(rig.merge({}, 0, 2, 0), 0);
  // Unigrams come before bigrams, in input order within each; equal n-grams keep a line each and
  // are not added up here.
  EXPECT_EQ(rig.output(), "a\t2\na\t2\na b\t1\na b\t1\n");
  EXPECT_EQ(test::readFile(rig.dir / "out.2"), "");
}

TEST(MergeCounts, AddingUpTheMergedLinesGivesTheCountsOfAllInputs) {
  MergeRig rig;
  std::vector<std::string> all;
  for (const uint32_t seed : {3u, 4u}) {
    const std::vector<std::string> sentences = test::zipfSentences(2000, 100, seed);
    all.insert(all.end(), sentences.begin(), sentences.end());
    std::string text;
    for (const auto& [ngram, count] : test::plainCounts(sentences, 1, 3))
      text += ngram + "\t" + std::to_string(int(count)) + "\n";
    rig.input(text);
  }
  ASSERT_EQ(rig.merge({}, 0, 3, 0), 0);
  // The counts of the two texts add up to those of the joined list because no n-gram spans two
  // sentences.
  EXPECT_EQ(test::countLines(rig.output(), '\t'), test::plainCounts(all, 1, 3));
}

TEST(MergeCounts, WeightsScaleCountsInEitherForm) {
  const double weights[] = {0.1};
  MergeRig whole;
  whole.input("a\t3\nb c\t30\n");
  ASSERT_EQ(whole.merge(weights, 0, 2, 0), 0);
  // Written whole, 3 x 0.1 = 0.3 becomes 1 rather than 0, and 30 x 0.1 stays 3. Real counts are
  // written with six decimals.
  EXPECT_EQ(whole.output(), "a\t1\nb c\t3\n");
  MergeRig real;
  real.input("a\t3\n");
  ASSERT_EQ(real.merge(weights, 1, 1, 0), 0);
  EXPECT_EQ(real.output(), "a\t0.300000\n");
}

TEST(MergeCounts, NormalisingMatchesSentenceCountsAndCorrectsTheEnds) {
  MergeRig rig;
  // Both inputs are scaled to the smaller number of sentence starts: 50/100 = 0.5 here and 50/50 =
  // 1 for the next, so this input's 10 for "a" becomes 5.
  rig.input("<s>\t100\n</s>\t100\na\t10\n");
  rig.input("<s>\t50\n<s> a\t4\na\t10\n");  // No end line: its correction is its 50 starts.
  const double weights[] = {1, 1};
  ASSERT_EQ(rig.merge(weights, 1, 2, 1), 0);
  // Factors 0.5 and 1.0; the correction, 1.0 x 50, is written as the counts are.
  EXPECT_EQ(rig.output(),
            "<s>\t50.000000\n</s>\t50.000000\na\t5.000000\n<s>\t50.000000\na\t10.000000\n</s>\t50.000000\n"
            "<s> a\t4.000000\n");
}

TEST(MergeCounts, RefusesBeforeTouchingAnyFile) {
  MergeRig rig;
  rig.input("a\t1\n");
  rig.input("b\t1\n");
  test::writeFile(rig.dir / "out", "kept");
  test::ConsoleCapture capture;
  const double one[] = {1};
  EXPECT_EQ(rig.merge(one, 0, 2, 0), 1);
  EXPECT_EQ(capture.out, "Error! Total input files (2) should match total weights (1)\n");
  const double zero[] = {0, 0};
  EXPECT_EQ(rig.merge(zero, 0, 2, 1), 1);
  EXPECT_EQ(rig.output(), "kept");
  EXPECT_FALSE(std::ifstream(rig.dir / "out.2").good());

  capture.clear();
  EXPECT_EQ(rig.merge({}, 0, 2, 0, "in0"), 1);  // The output would be an input.
  EXPECT_EQ(capture.err, "Error! Cannot create temporary counts file " + rig.names[0] + "\n");
  EXPECT_EQ(test::readFile(rig.names[0]), "a\t1\n");
  capture.clear();
  // With output x and highest order 2, x.2 is the file that the merge would use for its bigrams,
  // and here it is an input.
  test::writeFile(rig.dir / "x.2", "c d\t1\n");
  rig.names.push_back(rig.dir / "x.2");
  EXPECT_EQ(rig.merge({}, 0, 2, 0, "x"), 1);  // So would an order file.
  EXPECT_EQ(test::readFile(rig.dir / "x.2"), "c d\t1\n");
}

TEST(MergeCounts, WarnsOfHigherOrdersAndTakesLongLinesWhole) {
  MergeRig rig;
  const std::string longWord(200000, 'w');
  rig.input("a b c\t1\n" + longWord + "\t7\n");
  test::ConsoleCapture capture;
  ASSERT_EQ(rig.merge({}, 1, 2, 0), 0);
  // The echoed line still has its own newline, hence the two at the end. A skipped line does not
  // fail the merge.
  EXPECT_EQ(capture.out, "Warning! Skipping 3-grams. You specified max ngram order to be 2 in " + rig.names[0] +
                             " --> line=a b c\t1\n\n");
  EXPECT_EQ(rig.output(), longWord + "\t7.000000\n");
}

TEST(MergeCounts, CountLinesSplitAtBlanksAndTabs) {
  String ngram;
  String count;
  double value = 0;
  EXPECT_EQ(split_count_line("  a \t b\t 2.5\n", &ngram, &count, &value, 3), 2);
  EXPECT_EQ(ngram, "a b");
  EXPECT_EQ(count, "2.5");
  EXPECT_EQ(value, 2.5);
  // Over the limit of 2, the order found is still returned but the n-gram is cleared.
  EXPECT_EQ(split_count_line("a b c d", &ngram, &count, &value, 2), 3);
  EXPECT_EQ(ngram, "");
  EXPECT_EQ(split_count_line("lonely", &ngram, &count, &value, 2), 0);
  EXPECT_FALSE(trim_copy(" \t\n"));
  EXPECT_EQ(*trim_copy(" \xC3\xA9 "), "\xC3\xA9");

  // Starts at 9 so that the first call is seen to set it: 1 for the bare word with its count, 2
  // when another word follows, 0 without a count.
  uint8_t runs = 9;
  EXPECT_EQ(prefix_line_count("<s>\t10", "<s>", &runs), 10);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(prefix_line_count("<s> a\t4", "<s>", &runs), 0);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(prefix_line_count("<s>", "<s>", &runs), 0);
  EXPECT_EQ(runs, 0);
  for (int i = 0; i < 50; ++i) {
    const uint16_t order = fake_count_line(nullptr, &ngram, &count, &value);
    ASSERT_GE(order, 1);
    ASSERT_LE(order, 3);
    // Fits words of three characters with single blanks between them: order 2 gives 3 + 1 + 3 = 7.
    EXPECT_EQ(ngram.size(), 4u * order - 1);
  }
}

}  // namespace
}  // namespace vrn
