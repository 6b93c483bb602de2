/*
 * Checks the writing and reading of transducers as AT&T text, where a line is an arc or a final
 * state. Exact expected texts fix how the writer splits outputs of several words, moves final
 * outputs onto arcs and merges start states; exact messages fix what the reader refuses. Round
 * trips compare the paths of both machines, since the state numbers may differ. The last test
 * passes the text through the finite-state command-line tools and back, which must be installed
 * for it to run.
 */
#include "zarn/text/att_text.h"

#include <limits>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/paths.h"
#include "support/trans_paths.h"
#include "zarn/base/stored_forms.h"

namespace vrn {
namespace {

// A failed write is recorded but does not stop the test, so the caller still compares whatever
// text there is.
String attOf(const zarn_trans& t, int bits = 6) {
  String text;
  EXPECT_EQ(zarn_att_text(t, bits, text), kZarnOk);
  return text;
}

// Without symbol tables passed in, the reader makes its own. A null result means failure; `error`,
// where given, is overwritten on success too.
RcPtr<dynatrans> readAtt(std::string_view text, String* error = nullptr) {
  String message;
  RcPtr<dynatrans> t = zarn_read_att_text(text, nullptr, nullptr, message);
  if (error) *error = message;
  return t;
}

TEST(AttText, WritesTheWorkedLines) {
  struct Case {
    const char* name;
    void (*build)(zarn_trans& t);
    const char* text;
  };
  // An arc line holds one output word, so further words need extra states, numbered from the first
  // free one. "x  y" becomes 0 to 2 with x and 2 to 1 with y; the two blanks make no empty word,
  // and the weight 2 sits on the last arc alone, so the path's cost stays the same. A final line
  // has no place for an output, so state 1 passes its output "o" and its weight 3 to an ε arc into
  // a new final state 2 of weight 0.
  const Case cases[] = {
      {"arc and final weight",
       [](zarn_trans& t) {
         zarn_add_arc(t, 0, 1, "a", "b", 1.5);
         zarn_add_final(t, 1);
         zarn_set_final_weight(t, 1, 0.25);
       },
       "0 1 a b 1.5\n1 0.25\n"},
      {"output of two words",
       [](zarn_trans& t) {
         zarn_add_arc(t, 0, 1, "a", "x  y", 2);
         zarn_add_final(t, 1);
       },
       "0 2 a x 0\n2 1 ε y 2\n1 0\n"},
      {"final output",
       [](zarn_trans& t) {
         zarn_add_arc(t, 0, 1, "a", "b", 0);
         zarn_add_final(t, 1);
         zarn_set_final_weight(t, 1, 3);
         zarn_set_final_output(t, 1, "o");
       },
       "0 1 a b 0\n1 2 ε o 3\n2 0\n"},
      {"output without a word",
       [](zarn_trans& t) {
         zarn_add_arc(t, 0, 1, "a", " ", 1);
         zarn_add_final(t, 1);
       },
       "0 1 a ε 1\n1 0\n"},
  };
  for (const Case& c : cases) {
    const RcPtr<dynatrans> t = zarn_dynatrans_new();
    c.build(*t);
    EXPECT_EQ(attOf(*t), c.text) << c.name;
  }
}

// State 0 is a start from the beginning, so adding state 3 makes two. The merged copy has a new
// start 0 with free ε arcs to the old ones, and each old state n becomes n + 1: 0, 1 and 3 turn
// into 1, 2 and 4.
TEST(AttText, MergesSeveralStartStates) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "x y", 1);
  zarn_add_arc(*t, 3, 1, "b", "z", 2);
  zarn_add_start(*t, 3);
  zarn_add_final(*t, 1);
  test::ConsoleCapture console;
  const String text = attOf(*t);
  EXPECT_EQ(console.err, "Merging multiple start states to support AT&T file.\n");
  // The merged copy has 5 states, so the split output goes through state 5.
  EXPECT_EQ(text, "0 1 ε ε 0\n0 4 ε ε 0\n1 5 a x 0\n5 2 ε y 1\n4 2 b z 2\n2 0\n");
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*readAtt(text))));
}

// One start state other than 0 needs new numbers but no merging, so the console must stay silent.
// Removing state 0 as a start is what leaves state 1 the single one.
TEST(AttText, RenumbersASingleStartElsewhereWithoutAWord) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 1, 0, "a", "x", 1);
  zarn_add_start(*t, 1);
  zarn_remove_start(*t, 0);
  zarn_add_final(*t, 0);
  zarn_set_final_weight(*t, 0, 2.5);
  test::ConsoleCapture console;
  const String text = attOf(*t);
  EXPECT_EQ(console.err, "");
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*readAtt(text))));
}

// 1.25 is exact in binary, so one decimal is a tie and goes to the even digit, 1.2. The text
// already ends in a newline, and printing adds another.
TEST(AttText, PrintsWithOneDecimalAndANewline) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "b", 1.25);
  zarn_add_final(*t, 1);
  test::ConsoleCapture console;
  zarn_print_att(*t);
  EXPECT_EQ(console.out, "0 1 a b 1.2\n1 0\n\n");
}

// The text separates its fields by blanks, so "a b" would be read back as two fields. The last
// call has both a bad label and a bad precision, and must report the precision.
TEST(AttText, AnInputHoldingABlankCannotBeWritten) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a b", "c", 0);
  String text;
  EXPECT_EQ(zarn_att_text(*t, 6, text), zarnCode(ZarnKind::IncompatibleWithAtt));
  EXPECT_EQ(zarn_write_att_file(*t, 6, "blank.att", false), zarnCode(ZarnKind::IncompatibleWithAtt));
  EXPECT_EQ(zarn_write_att_file(*t, 400, "blank.att", false), zarnCode(ZarnKind::BadParameters));
}

// The lengths are there to catch a buffer of fixed size that cuts a term short. The final output
// takes an arc of its own, so arc 0 is still the long one when read back.
TEST(AttText, LongTermsAreWrittenWhole) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  const std::string input(3000, 'i');
  const std::string output(2000, 'o');
  zarn_add_arc(*t, 0, 1, input.c_str(), output.c_str(), 1e30F);
  zarn_add_final(*t, 1);
  zarn_set_final_output(*t, 1, std::string(100, 'f').c_str());
  const RcPtr<dynatrans> back = readAtt(attOf(*t));
  ASSERT_TRUE(back);
  EXPECT_EQ(zarn_arc_ilabel_text(*back, 0), input);
  EXPECT_EQ(zarn_arc_olabel_text(*back, 0), output);
  EXPECT_EQ(zarn_arc_weight(*back, 0), 1e30F);
}

// The empty line is skipped, and tabs separate fields as blanks do. One or two fields make a final
// state, so "3 4" is state 3 with weight 4 and not an arc. A missing weight is 0.
TEST(AttText, ReadsArcAndFinalLines) {
  const RcPtr<dynatrans> t = readAtt("2 5 a b\n\n5\n3 4\n2 6 c\td\t-1.5\n");
  ASSERT_TRUE(t);
  EXPECT_TRUE(zarn_is_start(*t, 0));
  EXPECT_TRUE(zarn_is_start(*t, 2));  // The first arc's source.
  EXPECT_EQ(zarn_arc_weight(*t, 0), 0);
  EXPECT_TRUE(zarn_is_final(*t, 5));
  EXPECT_EQ(zarn_final_weight(*t, 5), 0);
  EXPECT_TRUE(zarn_is_final(*t, 3));
  EXPECT_EQ(zarn_final_weight(*t, 3), 4);
  EXPECT_STREQ(zarn_arc_olabel_text(*t, 1), "d");
  EXPECT_EQ(zarn_arc_weight(*t, 1), -1.5F);
}

// As fstcompile reads them: beyond the range of f32 is an infinite cost, below it 0.
TEST(AttText, ReadsAWeightOutOfRangeAsInfinityOrZero) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* weight;
    float read;
  };
  // Must outlive the loop, as its case keeps only a pointer to the characters. The number is about
  // 1e60, which fits a double but not a float.
  const std::string sixtyNines = std::string(60, '9') + ".5";
  for (const Case& c : {Case{"4e38", kInfinity}, Case{"-4e38", -kInfinity}, Case{"1e400", kInfinity},
                        Case{sixtyNines.c_str(), kInfinity}, Case{"inf", kInfinity}, Case{"1e-50", 0},
                        Case{"-1e-500", 0}, Case{"2.5", 2.5F}}) {
    // The same text serves as arc weight and as final weight, so both places must treat the range
    // alike. The comparison takes -0 as equal to 0, so "-1e-500" may give either.
    const RcPtr<dynatrans> t = readAtt(std::string("0 1 a b ") + c.weight + "\n1 " + c.weight + "\n");
    ASSERT_TRUE(t) << c.weight;
    EXPECT_EQ(zarn_arc_weight(*t, 0), c.read) << c.weight;
    EXPECT_TRUE(zarn_is_final(*t, 1));
    EXPECT_EQ(zarn_final_weight(*t, 1), c.read) << c.weight;
  }
}

TEST(AttText, NamesTheLineItCannotReadAndWhatIsWrong) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : {
           // Lines count from 0. A line of blanks is an error, though an empty one is not. With a
           // last field that is not a number, "c" is taken as a second word of the output, hence
           // <b c>; in "0 1 a b 1 x" the fifth field is a weight, so the sixth is one too many. A
           // negative state cannot be parsed, while one of too many digits is called too large and
           // quoted whole, even where it would overflow 64 bits.
           Case{"", "No lines in att string."},
           Case{"0 1 a b\n   \n", "Can't parse line 1: \"   \"."},
           Case{"x 1 a b", "Can't parse line 0: \"x 1 a b\"."},
           Case{"x", "Can't parse line 0: \"x\"."},
           Case{"0 1 a b c d", "Spaces are not allowed in att input/output terms <b c>: line(0):<0 1 a b c d>."},
           Case{"0 1 a b c", "Spaces are not allowed in att input/output terms <b c>: line(0):<0 1 a b c>."},
           Case{"0 1 a b 1 x", "Line 0: an arc has at most five fields: \"0 1 a b 1 x\"."},
           Case{"0 1 a b 1\n0 1 a", "Line 1: an arc needs an output label after the input: \"0 1 a\"."},
           Case{"0 1 a b\n2 x", "Line 1: the final weight is not a number: \"2 x\"."},
           Case{"0 1 a b 1\n-1 2 a b", "Can't parse line 1: \"-1 2 a b\"."},
           Case{"0 -2 a b 1", "Can't parse line 0: \"0 -2 a b 1\"."},
           Case{"0 x a b 1", "Can't parse line 0: \"0 x a b 1\"."},
           Case{"4000000000 2 a b", "Line 0: state 4000000000 is too large: \"4000000000 2 a b\"."},
           Case{"0 4294967295 a b", "Line 0: state 4294967295 is too large: \"0 4294967295 a b\"."},
           Case{"99999999 1 a b", "Line 0: state 99999999 is too large: \"99999999 1 a b\"."},
           Case{"0 1 a b\n99999999", "Line 1: state 99999999 is too large: \"99999999\"."},
           Case{"0 1 a b\n123456789012345678901234 2",
                "Line 1: state 123456789012345678901234 is too large: "
                "\"123456789012345678901234 2\"."},
       }) {
    String error;
    EXPECT_FALSE(readAtt(c.text, &error)) << c.text;
    EXPECT_EQ(error, c.error);
    // The failure carries the text with its code.
    const ZarnOr<RcPtr<dynatrans>> read = readAttText(c.text, nullptr, nullptr);
    ASSERT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.status().code(), zarnError(ZarnKind::BadData));
    EXPECT_EQ(read.status().message(), c.error);
  }
}

// Damaged text may still be a valid machine, so either outcome passes, but a refusal must say why.
// Listing the paths walks the machine that was read; the bound of two words keeps this short where
// the damage made a loop.
TEST(AttText, EveryCutAndFlipGivesAnErrorOrATransducer) {
  const String sample = attOf(*test::randomTransducer(5, {.states = 4, .arcs = 6}));
  test::forEveryDamage(std::string(sample), [](ByteStream& stream) {
    const std::string text = test::readAll(stream);
    String error;
    const RcPtr<dynatrans> t = zarn_read_att_text(text, nullptr, nullptr, error);
    if (t) {
      test::listPaths(*t, {.maxWords = 2});
    } else {
      EXPECT_FALSE(error.empty());
    }
  });
}

// /dev/full is a Linux device that opens normally and fails each write for lack of space, which
// tells a failed write from a failed opening. The missing folder gives the latter.
TEST(AttText, AFullDeviceIsReported) {
  const RcPtr<dynatrans> t = test::randomTransducer(2);
  const ZarnCode code = zarn_write_att_file(*t, 6, "/dev/full", true);
  EXPECT_EQ(code, zarnCode(ZarnKind::WriteFailed));
  EXPECT_STREQ(zarn_error_kind_text(code), "Unable to write to file.");
  EXPECT_EQ(zarn_write_dot_file(*t, 6, "/dev/full"), zarnCode(ZarnKind::WriteFailed));
  EXPECT_EQ(zarn_write_att_file(*t, 6, "no/such/folder/x.att", true), zarnCode(ZarnKind::OpenFailed));
}

// ---- Against the public tools ----

std::string run(const std::string& command) {
  const test::CommandResult result = test::runCommand(command);
  // A failing command does not end the test here; its output is returned all the same.
  EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
  return result.out;
}

// A symbol file in the tools' form: the text and the id, one a line.
void writeSymbols(const std::string& path, const zarn_symtab& table) {
  std::ostringstream lines;
  for (uint64_t id = 0; id < table.count(); ++id) lines << table.text(id) << ' ' << id << '\n';
  test::writeFile(path, lines.str());
}

// Our text is compiled by the tools, connected and printed, read by us, written again and compiled
// again. The paths are compared after each reading, and the tools compare the two compiled
// machines at the end.
TEST(AttText, TheFiniteStateToolsReadOurTextAndWeReadTheirs) {
  const test::TempDir dir;
  // `/` binds tighter than `+`, so each path is joined before it is appended. The blanks inside
  // the literals, here and in the commands below, separate the arguments.
  const std::string symbols = " --isymbols=" + dir / "in.syms" + " --osymbols=" + dir / "out.syms ";
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const RcPtr<dynatrans> original = test::randomTransducer(seed, {.states = 5, .arcs = 10});
    const String ours = attOf(*original);
    // Our reader makes tables of single words, as the tools need them.
    const RcPtr<dynatrans> words = readAtt(ours);
    ASSERT_TRUE(words);
    ASSERT_TRUE(test::samePaths(test::listPaths(*original), test::listPaths(*words)));
    test::writeFile(dir / "ours.att", std::string(ours));
    writeSymbols(dir / "in.syms", *zarn_input_symbols(*words));
    writeSymbols(dir / "out.syms", *zarn_output_symbols(*words));
    run("fstcompile" + symbols + dir / "ours.att " + dir / "ours.fst");

    // Their text of the connected machine, read and written again by us, is the same machine.
    run("fstconnect " + dir / "ours.fst " + dir / "connected.fst");
    const std::string theirs = run("fstprint" + symbols + dir / "connected.fst");
    const RcPtr<dynatrans> back = readAtt(theirs);
    ASSERT_TRUE(back) << theirs;
    EXPECT_TRUE(test::samePaths(test::listPaths(*original), test::listPaths(*back)));
    // It holds no word that the first did not, so the first one's symbol files serve.
    test::writeFile(dir / "back.att", std::string(attOf(*back)));
    run("fstcompile" + symbols + dir / "back.att " + dir / "back.fst");
    // Random paths are compared because the exact comparison wants deterministic acceptors, which
    // these are not. The exit code says whether the machines agree, so "same" is printed only if
    // they do.
    EXPECT_EQ(run("fstequivalent --random --npath=200 " + dir / "ours.fst " + dir / "back.fst && echo same"), "same\n");
  }
}

}  // namespace
}  // namespace vrn
