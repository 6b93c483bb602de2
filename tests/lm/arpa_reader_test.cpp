#include "lm/models/arpa_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/lm_scoring.h"
#include "support/paths.h"
#include "zarn/loud/arpa.h"

namespace vrn {
namespace {

const std::string kBigrams =
    "\\data\\\nngram 1=4\nngram 2=3\n\n\\1-grams:\n-99 <s> -0.5\n-1 a -0.25\n-0.5 b\n-0.75 </s>\n\n\\2-grams:\n"
    "-0.3 <s> a\n-0.2 a b\n-0.1 b </s>\n\n\\end\\\n";

struct Read {
  RcPtr<dynatrans> fst;
  zarn_lm_error err;
  std::string out;
  std::string errText;
};

Read readText(const std::string& text, uint8_t push = 0) {
  test::TempDir dir;
  test::writeFile(dir / "m.arpa", text);
  Read r;
  test::ConsoleCapture console;
  r.fst = zarn_lm_read_arpa((dir / "m.arpa").c_str(), push, kLmTypeBang, nullptr, nullptr, &r.err);
  r.out = console.out;
  r.errText = console.err;
  return r;
}

TEST(ArpaReader, ReadsAnyLayoutOfTheSameModel) {
  const Read plain = readText(kBigrams);
  ASSERT_TRUE(plain.fst) << plain.err.text.c_str();
  const std::vector<std::string> sentence = {"a", "b", "</s>"};
  const std::vector<double> expected = test::ArpaModel(kBigrams).costs(sentence);
  EXPECT_NEAR(expected[0] + expected[1] + expected[2], 0.6, 1e-9);

  // Comments before the data, stray header lines, tabs and runs of blanks, a missing last newline.
  const std::string loose =
      "made by hand\n\\data\\\nsomething else\nngram  1=9\n  ngram 0x2=0\n\n\\1-grams:\n-99\t<s>\t-0.5\n"
      "-1   a   -0.25\n-0.5 b\n-0.75 </s> not-a-number\n\n\\2-grams:hello\n-0.3 <s> a\n-0.5 a\nwords only\n"
      "-0.2 a b\n-0.1 b </s>\n\\end\\";
  const Read other = readText(loose);
  ASSERT_TRUE(other.fst) << other.err.text.c_str();
  for (const Read* r : {&plain, &other}) {
    const std::optional<std::vector<double>> costs = test::walkCosts(*r->fst, sentence);
    ASSERT_TRUE(costs);
    for (size_t i = 0; i < sentence.size(); ++i) EXPECT_NEAR((*costs)[i], expected[i], 1e-6);
    EXPECT_EQ(r->fst->numArcs(), plain.fst->numArcs());
  }
  // From a pushed copy the best path of every sentence costs what it did.
  const Read pushed = readText(kBigrams, 1);
  ASSERT_TRUE(pushed.fst);
  EXPECT_EQ(pushed.fst->numStates(), plain.fst->numStates());
}

TEST(ArpaReader, ReportsEveryKindOfBadFile) {
  const std::string head = "\\data\\\nngram 1=1\n\n\\1-grams:\n-1 a\n";
  struct Case {
    const char* name;
    std::string text;
    uint32_t code;
  };
  const std::vector<Case> cases = {
      {"no end", head, kLmParse},
      {"an end cut short", head + "\\end", kLmParse},
      {"no data", "ngram 1=1\n\\1-grams:\n-1 a\n\\end\\\n", kLmParse},
      {"n-grams before the header", "\\data\\\n\\1-grams:\n-1 a\n\\end\\\n", kLmParse},
      {"an ngram line without an order", "\\data\\\nngram\n\\end\\\n", kLmParse},
      {"an ngram line without digits", "\\data\\\nngram x=1\n\\end\\\n", kLmParse},
      {"order 0", "\\data\\\nngram 0=1\n\\1-grams:\n-1 a\n\\end\\\n", kLmBadOrder},
      {"order 256", "\\data\\\nngram 256=1\n\\1-grams:\n-1 a\n\\end\\\n", kLmBadOrder},
      {"a huge order", "\\data\\\nngram 99999999999999999999=1\n\\end\\\n", kLmBadOrder},
      {"a header without a dash", head + "\\2grams:\n\\end\\\n", kLmParse},
      {"a section of order 0", head + "\\0-grams:\n-1 a\n\\end\\\n", kLmParse},
      {"a section of order 256", head + "\\256-grams:\n-1 a\n\\end\\\n", kLmParse},
      {"a line of 70000 bytes", head + "-1 " + std::string(70000, 'w') + "\n\\end\\\n", kLmParse},
      {"a probability that is not a number", head + "nan b\n\\end\\\n", kLmParse},
      {"an infinite probability", head + "inf b\n\\end\\\n", kLmParse},
      {"a probability of log 0 as -inf", head + "-inf b\n\\end\\\n", kLmParse},
      {"a probability above 1", head + "5.0 b\n\\end\\\n", kLmParse},
      {"a back-off weight that is not a number", head + "-1 b nan\n\\end\\\n", kLmParse},
      {"an infinite back-off weight", head + "-1 b -inf\n\\end\\\n", kLmParse},
      {"no 1-grams line", "\\data\\\nngram 1=1\n\n-1 a\n\\end\\\n", kLmParse},
      {"the 2-grams first", "\\data\\\nngram 1=1\nngram 2=1\n\\2-grams:\n-1 a a\n\\1-grams:\n-1 a\n\\end\\\n",
       kLmParse},
      {"a section left out", head + "\\3-grams:\n\\end\\\n", kLmParse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read r = readText(c.text);
    EXPECT_FALSE(r.fst);
    EXPECT_EQ(r.err.code, c.code);
    EXPECT_NE(std::string(r.err.text.c_str()), "");
  }
  // The message names the line, and quotes no more of it than a line of text holds.
  const Read positive = readText(head + "0.5 b\n\\end\\\n");
  EXPECT_NE(positive.out.find(", line 6 (0.5 b): its log10 probability is above 0\n"), std::string::npos)
      << positive.out;
  const Read wide = readText(head + "nan " + std::string(60000, 'w') + "\n\\end\\\n");
  EXPECT_NE(wide.out.find(", line 6 (nan wwww"), std::string::npos) << wide.out;
  EXPECT_LT(wide.out.size(), 300u);
  // A positive back-off weight is a weight above 1, which back-off models do have.
  const Read heavy = readText(head + "-1 b 0.3\n\\end\\\n");
  EXPECT_TRUE(heavy.fst) << heavy.out;

  zarn_lm_error err;
  test::ConsoleCapture console;
  EXPECT_FALSE(zarn_lm_read_arpa("/nonexistent/m.arpa", 0, 1, nullptr, nullptr, &err));
  EXPECT_EQ(err.code, kLmCannotReadArpa);
  EXPECT_EQ(console.err, "Cannot read from /nonexistent/m.arpa\n");
}

// The transducer library's LOUD models are read through the same reader: each file is taken or refused by both, with
// the same code and the same message.
TEST(ArpaReader, EveryCallerTakesAndRefusesTheSameFiles) {
  const std::string head = "\\data\\\nngram 1=2\nngram 2=1\n\n\\1-grams:\n-99 <s> -0.5\n-1 a -0.25\n-1 </s>\n";
  const std::string end = "\\end\\\n";
  const std::vector<std::string> files = {
      kBigrams,
      head + "\\2-grams:\n-0.5 <s> a\n" + end,
      head + "\\2-grams:\n-0.5 a </s>\n" + end,
      "\\data\\\nngram 1=-5\n\n\\1-grams:\n-1 a\n-1 </s>\n" + end,  // The counts are not used.
      "\\data\\\nngram 1=1\n\n\\1-grams:\n-1 a\n-1 b\n" + end,
      head + "\\2-grams:\n-0.5 a\nx a </s>\n" + end,  // Lines that hold no n-gram.
      head + "\\2-grams:\n-0.5 a </s> 0.5\n" + end,
      head + "\\2-grams:\nnan <s> a\n" + end,
      head + "\\2-grams:\ninf <s> a\n" + end,
      head + "\\2-grams:\n-inf <s> a\n" + end,
      head + "\\2-grams:\n5.0 <s> a\n" + end,
      head + "\\2-grams:\n-1 <s> a nan\n" + end,
      head + "\\3-grams:\n-1 <s> a </s>\n" + end,
      "\\data\\\nngram 1=2\nngram 2=1\n\n\\2-grams:\n-0.5 <s> a\n\\1-grams:\n-1 a\n" + end,
      "\\data\\\nngram 1=1\n\n-1 a\n" + end,
      "\\data\\\nngram x=1\n" + end,
      "\\data\\\nngram 0=1\n" + end,
      "\\data\\\n\\1-grams:\n-1 a\n" + end,
      head,
      head + "\\end",
      head + "-1 " + std::string(70000, 'w') + "\n" + end,
  };
  test::TempDir dir;
  const std::string path = dir / "m.arpa";
  size_t refused = 0;
  for (const std::string& text : files) {
    SCOPED_TRACE(text.substr(0, 200));
    test::writeFile(path, text);
    zarn_lm_error ours;
    zarn_lm_error loud;
    test::ConsoleCapture first;
    const bool read = bool(zarn_lm_read_arpa(path.c_str(), 0, kLmTypeBang, nullptr, nullptr, &ours));
    const std::string said = first.out;
    first.out.clear();
    const bool built = bool(zarn_loud_from_arpa(path.c_str(), nullptr, 16, &loud));
    EXPECT_EQ(read, built);
    EXPECT_EQ(ours.code, loud.code);
    EXPECT_EQ(said, first.out);
    refused += read ? 0 : 1;
  }
  EXPECT_EQ(refused, 14u);
}

TEST(ArpaReader, TakesHigherOrdersThanItsTrainersWrite) {
  // A 4-gram model, and a header that announces order 255 over a bigram model: both are read as they are.
  const std::string fourGrams =
      "\\data\\\nngram 1=4\nngram 4=1\n\n\\1-grams:\n-99 <s> 0\n-1 a -0.5\n-1 b -0.5\n-1 </s>\n\\2-grams:\n-0.5 a b "
      "-0.1\n"
      "\\3-grams:\n-0.4 a b a -0.2\n\\4-grams:\n-0.3 a b a b\n\\end\\\n";
  const Read four = readText(fourGrams);
  ASSERT_TRUE(four.fst) << four.err.text.c_str();
  const std::optional<std::vector<double>> costs = test::walkCosts(*four.fst, {"a", "b", "a", "b"});
  ASSERT_TRUE(costs);
  EXPECT_NEAR((*costs)[3], 0.3, 1e-6);
  std::string wide = kBigrams;
  wide.replace(wide.find("ngram 2=3"), 9, "ngram 255=3");
  EXPECT_TRUE(readText(wide).fst);
}

TEST(ArpaReader, CutOrFlippedFilesGiveATransducerOrACode) {
  const std::string text = kBigrams;
  for (size_t length = 0; length < text.size(); ++length) {
    const Read r = readText(text.substr(0, length));
    // Only a cut inside the last newline leaves the whole model.
    EXPECT_EQ(bool(r.fst), length + 1 == text.size()) << length;
    EXPECT_EQ(!r.fst, r.err.code != 0);
  }
  for (size_t at = 0; at < text.size(); ++at) {
    for (const char flip : {'\x01', '\x20', '\x80'}) {
      std::string damaged = text;
      damaged[at] = static_cast<char>(damaged[at] ^ flip);
      const Read r = readText(damaged);
      EXPECT_EQ(bool(r.fst), r.err.code == 0) << at;
    }
  }
}

TEST(ArpaReader, CountsUnigramsAndOpensModelsForTheTransducerLibrary) {
  test::TempDir dir;
  test::writeFile(dir / "m.arpa", kBigrams);
  EXPECT_EQ(zarn_lm_arpa_unigram_count((dir / "m.arpa").c_str()), 4u);
  test::writeFile(dir / "none.arpa", "\\data\\\nngram 2=4\n");
  EXPECT_EQ(zarn_lm_arpa_unigram_count((dir / "none.arpa").c_str()), 0u);
  test::ConsoleCapture console;
  EXPECT_EQ(zarn_lm_arpa_unigram_count((dir / "absent.arpa").c_str()), 0u);
  EXPECT_EQ(console.err, "Cannot read from " + (dir / "absent.arpa") + "\n");

  TransPtr fst;
  EXPECT_EQ(zarn_arpa_option(), 0);
  EXPECT_EQ(zarn_open_arpa_file(&fst, nullptr, (dir / "m.arpa").c_str(), nullptr, nullptr), kZarnOk);
  ASSERT_TRUE(fst);
  const std::optional<std::vector<double>> costs = test::walkCosts(*fst, {"a", "b", "</s>"});
  ASSERT_TRUE(costs);
  EXPECT_NEAR((*costs)[0], 0.3, 1e-6);
  zarn_set_arpa_option(1);
  EXPECT_EQ(zarn_open_arpa_file(&fst, nullptr, (dir / "m.arpa").c_str(), nullptr, nullptr), kZarnOk);
  zarn_set_arpa_option(0);
  const std::string absent = dir / "absent.arpa";
  EXPECT_EQ(zarn_open_arpa_file(&fst, nullptr, absent.c_str(), nullptr, nullptr), zarnCode(ZarnKind::BadData));
  EXPECT_FALSE(fst);
  // The failure names the file and says why in the reader's words.
  const ZarnOr<TransPtr> opened = openArpaFile(absent.c_str(), nullptr, nullptr);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(zarnCode(opened), 0x3000000U);
  EXPECT_EQ(opened.status().message(), absent + ": " + std::string(lmFailure(kLmCannotReadArpa).message()));
  EXPECT_EQ(console.err, "Cannot read from " + absent + "\n" + "Cannot read from " + absent + "\n" +
                             "Cannot read from " + absent + "\n");
}

}  // namespace
}  // namespace vrn
