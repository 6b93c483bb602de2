/*
 * Runs the built zarn-tool as a child process on files in a temporary folder and checks its exit
 * code, its error text and what it writes. The expected results come from the same operations
 * called in the library, from a second pass through the tool, or from the OpenFst command-line
 * programs. The tests rely on the tool's exit codes: 0 for success, 1 when the work fails, and 2
 * when the command line is incomplete or holds a value that it does not take.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/stream/file_streams.h"
#include "support/paths.h"
#include "support/trans_paths.h"
#include "zarn/base/hash_text.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/mutrans.h"
#include "zarn/graph/operations.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"
#include "zarn/optimize/reverse.h"
#include "zarn/text/att_text.h"

namespace vrn {
namespace {

// The arguments go through as one string, so callers put the blanks between them. In "copy " + dir
// / "in.att " + dir / "mid.dot" the slash binds before the plus, and the blank after the first
// name ends that argument.
test::CommandResult zarnTool(const std::string& arguments) {
  return test::runCommand(test::buildPath("bin/zarn-tool") + " " + arguments);
}

TEST(ZarnTool, CopiesBetweenTheForms) {
  const test::TempDir dir;
  const RcPtr<dynatrans> t = test::randomTransducer(11);
  ASSERT_EQ(zarn_write_att_file(*t, 6, (dir / "in.att").c_str(), true), kZarnOk);
  ASSERT_EQ(zarnTool("copy " + dir / "in.att " + dir / "mid.dot").exitCode, 0);
  ASSERT_EQ(zarnTool("copy -b 2 " + dir / "mid.dot " + dir / "out.att").exitCode, 0);
  ASSERT_EQ(zarnTool("copy " + dir / "mid.dot " + dir / "out.zarn").exitCode, 0);
  EXPECT_TRUE(test::readFile(dir / "out.zarn").starts_with("Zarn\ndynatrans\n"));
  String error;
  RcPtr<dynatrans> back;
  ASSERT_EQ(zarn_read_att_file(back, error, (dir / "out.att").c_str(), nullptr, nullptr), kZarnOk) << error;
  // Two conversions lie between t and this result, into the graph text and back to AT&T text, so a
  // loss in either would show.
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
}

// Each kind that the tool writes is read back by it: a copy of a stream file is a stream file of the same kind, and
// shows the same AT&T text as the first.
TEST(ZarnTool, ReadsBackEveryKindThatItWrites) {
  const test::TempDir dir;
  const RcPtr<dynatrans> t = test::randomTransducer(11);
  ASSERT_EQ(zarn_write_att_file(*t, 6, (dir / "in.att").c_str(), true), kZarnOk);
  test::writeFile(dir / "main.att", "0 1 ~C ~C 0.5\n1 2 b b 1\n2\n");
  test::writeFile(dir / "class.att", "0 1 x y 0.25\n1\n");
  const std::string arpa = test::sourcePath("tests/stt/data/kenlm/arpa/small-o2.arpa");
  struct Case {
    const char* tag;
    std::string make;  // Of first.zarn.
  };
  const Case cases[] = {
      {"dynatrans", "copy " + dir / "in.att " + dir / "first.zarn"},
      {"nanotrans", "nano " + dir / "in.att " + dir / "first.zarn"},
      {"loudertrans", "arpa " + arpa + " " + dir / "first.zarn"},
      {"classtrans2 transducer", "classes " + dir / "main.att ~C=" + dir / "class.att " + dir / "first.zarn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    // first.zarn still holds the object of the case before, so a failed command must end the test
    // here and not let that object be checked again.
    ASSERT_EQ(zarnTool(c.make).exitCode, 0);
    const test::CommandResult copied = zarnTool("copy " + dir / "first.zarn " + dir / "again.zarn");
    ASSERT_EQ(copied.exitCode, 0) << copied.err;
    // The second line of a stream file is the type, so this shows that the copy was not turned
    // into another kind on the way.
    EXPECT_TRUE(test::readFile(dir / "again.zarn").starts_with("Zarn\n" + std::string(c.tag) + "\n"));
    ASSERT_EQ(zarnTool("copy " + dir / "first.zarn " + dir / "first.att").exitCode, 0);
    ASSERT_EQ(zarnTool("copy " + dir / "again.zarn " + dir / "again.att").exitCode, 0);
    // Two empty files would be equal too.
    EXPECT_FALSE(test::readFile(dir / "first.att").empty());
    EXPECT_EQ(test::readFile(dir / "again.att"), test::readFile(dir / "first.att"));
  }
  // The dynamic form holds what the text held.
  ASSERT_EQ(zarnTool("copy " + dir / "in.att " + dir / "text.att").exitCode, 0);
  ASSERT_EQ(zarnTool("copy " + dir / "in.att " + dir / "first.zarn").exitCode, 0);
  ASSERT_EQ(zarnTool("copy " + dir / "first.zarn " + dir / "back.att").exitCode, 0);
  // Both texts were written by the tool with the same settings, one straight from in.att and one
  // by way of first.zarn, so they can be compared as bytes.
  EXPECT_EQ(test::readFile(dir / "back.att"), test::readFile(dir / "text.att"));
}

void writeSymbols(const std::string& path, const zarn_symtab& table) {
  std::string lines;
  // Each line is a label and its number, the form in which OpenFst reads symbol tables. The loop
  // relies on the numbers running from 0 to count() - 1.
  for (uint64_t id = 0; id < table.count(); ++id)
    lines += std::string(table.text(id)) + " " + std::to_string(id) + "\n";
  test::writeFile(path, lines);
}

// For commands that must succeed. EXPECT lets the output be returned even after a failure, which
// is reported with the command and its error text.
std::string run(const std::string& command) {
  const test::CommandResult result = test::runCommand(command);
  EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
  return result.out;
}

TEST(ZarnTool, NanoKeepsEveryPathWithinHalfAWeightStepPerArc) {
  const test::TempDir dir;
  const std::string symbols = " --isymbols=" + dir / "in.syms" + " --osymbols=" + dir / "out.syms ";
  // The longest path that fstequivalent draws, and so the number of arcs whose rounding can add up
  // on one path.
  constexpr int kLongest = 6;
  int stepsShow = 0;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    const RcPtr<dynatrans> original = test::randomTransducer(seed, {.states = 5, .arcs = 10, .extraStarts = true});
    ASSERT_EQ(zarn_write_att_file(*original, 6, (dir / "in.att").c_str(), true), kZarnOk);
    // The symbol tables come from in.att as read back, so that the symbol files spell the labels
    // as the text does; fstcompile stops at a label that its table lacks.
    RcPtr<dynatrans> words;
    String error;
    ASSERT_EQ(zarn_read_att_file(words, error, (dir / "in.att").c_str(), nullptr, nullptr), kZarnOk) << error;
    writeSymbols(dir / "in.syms", *zarn_input_symbols(*words));
    writeSymbols(dir / "out.syms", *zarn_output_symbols(*words));

    // Three bits make steps that the quarters of the weights do not fall on.
    ASSERT_EQ(zarnTool("nano -w 3 " + dir / "in.att " + dir / "out.nano").exitCode, 0);
    EXPECT_TRUE(test::readFile(dir / "out.nano").starts_with("Zarn\nnanotrans\n"));
    // 24 bits give the text enough digits that its own rounding is far below the steps of the nano
    // form.
    ASSERT_EQ(zarnTool("copy -b 24 " + dir / "out.nano " + dir / "out.att").exitCode, 0);
    // The library makes the same conversion to learn wshift. With a shift of 3 a step is 1/8, half
    // of it 0.0625, and six arcs may be off by 0.375 together; the 1e-4 added below leaves room
    // for small rounding elsewhere.
    RcPtr<nanotrans> nano;
    ASSERT_EQ(zarn_to_nano(nano, *words, 3, nullptr, nullptr), kZarnOk);
    const double halfStep = std::ldexp(0.5, -nano->shape().wshift);

    run("fstcompile" + symbols + dir / "in.att " + dir / "in.fst");
    run("fstcompile" + symbols + dir / "out.att " + dir / "out.fst");
    const std::string compare =
        "fstequivalent --random --npath=300 --max_length=" + std::to_string(kLongest) + " --delta=";
    // fstequivalent answers by its exit status, so "same" is printed only when the two agree
    // within the delta.
    EXPECT_EQ(run(compare + std::to_string(kLongest * halfStep + 1e-4) + " " + dir / "in.fst " + dir / "out.fst" +
                  " && echo same"),
              "same\n");
    // Without the tolerance the steps show, on some seeds at least, so the comparison has something to see.
    stepsShow += test::runCommand(compare + "0.0001 " + dir / "in.fst " + dir / "out.fst").exitCode != 0 ? 1 : 0;
  }
  EXPECT_GT(stepsShow, 0);
}

TEST(ZarnTool, ArpaWritesALoudTransducer) {
  const test::TempDir dir;
  const std::string arpa = test::sourcePath("tests/stt/data/kenlm/arpa/small-o2.arpa");
  ASSERT_EQ(zarnTool("arpa -w 12 " + arpa + " " + dir / "lm.zarn").exitCode, 0);
  TransPtr t;
  ASSERT_EQ(zarn_read_file((dir / "lm.zarn").c_str(), nullptr, nullptr, t, 0), kZarnOk);
  EXPECT_STREQ(zarn_type_name(*t), "LOUD transducer");
  // The header gives a count that is no number, so the work fails with exit code 1. A value of 0
  // for -w, below, is refused as an argument and gives 2.
  test::writeFile(dir / "bad.arpa", "\\data\\\nngram 1=x\n");
  const test::CommandResult bad = zarnTool("arpa " + dir / "bad.arpa " + dir / "out.zarn");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err, "");
  EXPECT_EQ(zarnTool("arpa -w 0 " + arpa + " " + dir / "lm.zarn").exitCode, 2);
}

TEST(ZarnTool, PrintsTheTextsOfAFailure) {
  const test::TempDir dir;
  // The error text has the general sentence for the code first and the reader's own detail on the
  // next line. The missing file further down gives the general sentence alone, with the component
  // before it.
  test::writeFile(dir / "bad.att", "0 1 a b c d\n");
  const test::CommandResult bad = zarnTool("copy " + dir / "bad.att " + dir / "out.dot");
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_THAT(bad.err, testing::StartsWith("Unable to read or make sense of file data.\nSpaces are not allowed"));
  const test::CommandResult missing = zarnTool("copy " + dir / "missing.dot " + dir / "out.att");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, "Dynatrans: Unable to read or make sense of file data.\n");
  test::writeFile(dir / "good.att", "0 1 a b\n1\n");
  EXPECT_EQ(zarnTool("copy " + dir / "good.att /dev/full").err, "Unable to write to file.\n");
  // Writing takes an extension that it does not know, reading does not. The file exists by the
  // time of the next line, so what that line refuses is the name.
  EXPECT_EQ(zarnTool("copy " + dir / "good.att " + dir / "x.txt").err, "");
  EXPECT_EQ(zarnTool("copy " + dir / "x.txt " + dir / "y.att").err, "Unknown file type.\n");
  EXPECT_EQ(zarnTool("copy").exitCode, 2);

  uhash table(4);
  table.insert("key", 7);
  {
    // The stream is closed before the tool starts, since bytes still held in a buffer would not be
    // in the file that the other process opens.
    const RcPtr<ByteStream> stream = streamFromFileName((dir / "table.zarn").c_str(), "w");
    ASSERT_EQ(zarn_uhash_write(table, *stream), kZarnOk);
    ASSERT_EQ(streamClose(*stream), StreamCode::Ok);
  }
  EXPECT_EQ(zarnTool("copy " + dir / "table.zarn " + dir / "out.att").err,
            "Unable to read or make sense of file data.\n"
            "The stream holds a string hash table (\"uhash\"), not a transducer.\n");
}

// A transducer with two outputs for one input has no deterministic form: the operations that determinize fail as the
// others do, say why, and leave no file behind. The second input's readings reach different states and part a word
// further on every "b"; the third's weights part by 2 on every "a".
TEST(ZarnTool, FailsOnATransducerThatCannotBeDeterminized) {
  const test::TempDir dir;
  // In the first text "a" alone gives both x and y. In the third, n times "a" costs n by way of
  // state 1 and 3n - 1 by way of state 2: 1 and 2, then 2 and 5, then 3 and 8, so no fixed
  // remainder can be carried along.
  for (const char* text : {"0 1 a x\n0 1 a y\n1 1 b z\n1\n", "0 1 a x\n0 2 a y\n1 1 b z\n2 2 b z\n1\n2\n",
                           "0 1 a a 1\n1 1 a a 1\n0 2 a a 2\n2 2 a a 3\n1 0\n2 0\n"}) {
    test::writeFile(dir / "two.att", text);
    for (const char* operation : {"determinize", "minimize"}) {
      SCOPED_TRACE(std::string(operation) + " " + text);
      const std::string out = dir / (std::string(operation) + ".att");
      const test::CommandResult failed = zarnTool(std::string(operation) + " " + dir / "two.att " + out);
      EXPECT_EQ(failed.exitCode, 1);
      EXPECT_THAT(failed.err, testing::StartsWith("Detrans: Not supported for this type of transducer.\nDetrans: the "
                                                  "transducer is not determinizable: "));
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

TEST(ZarnTool, ComposesAndOptimizesFiles) {
  const test::TempDir dir;
  const RcPtr<dynatrans> a = test::randomTransducer(3, {.multiWordOutputs = false, .finalOutputs = false});
  const RcPtr<dynatrans> b = test::randomTransducer(4, {.multiWordOutputs = false, .finalOutputs = false});
  ASSERT_EQ(zarn_write_att_file(*a, 6, (dir / "a.att").c_str(), true), kZarnOk);
  ASSERT_EQ(zarn_write_att_file(*b, 6, (dir / "b.att").c_str(), true), kZarnOk);
  auto read = [&](const std::string& name, zarn_symtab* inputs = nullptr) {
    String error;
    RcPtr<dynatrans> t;
    EXPECT_EQ(zarn_read_att_file(t, error, (dir / name).c_str(), inputs, nullptr), kZarnOk) << name << error;
    return t;
  };
  // Both sides are read back from the files that the tool gets, so library and tool start from the
  // same weights.
  const RcPtr<dynatrans> left = read("a.att");
  // Composition matches the outputs of the left side with the inputs of the right one, so the
  // right side is read into the left side's output table and both use the same symbols.
  const RcPtr<dynatrans> right = read("b.att", zarn_output_symbols(*left));
  TransPtr composed;
  ASSERT_EQ(zarn_compose(*left, *right, composed, 0), kZarnOk);
  ASSERT_EQ(zarnTool("compose " + dir / "a.att " + dir / "b.att " + dir / "ab.att").exitCode, 0);
  EXPECT_TRUE(test::samePaths(test::listPaths(*composed), test::listPaths(*read("ab.att"))));

  // The first four keep the paths of their input, so in.att is the reference for them. A reversal
  // is held against the library's own reversed copy, without final outputs and weights.
  const std::pair<const char*, test::PathOptions> kOperations[] = {
      {"determinize", {}},
      {"rmepsilon", {}},
      {"push", {}},
      {"minimize", {}},
      {"reverse", {.finalOutputs = false, .finalWeights = false}},
  };
  const RcPtr<dynatrans> acceptor = test::randomTransducer(5, {.multiWordOutputs = false, .finalOutputs = false});
  // With the same label on both sides one input cannot have two outputs, which would keep the
  // operations that determinize from finishing.
  const TransPtr input = zarn_project_input_view(*acceptor);
  ASSERT_EQ(zarn_write_att_file(*input, 6, (dir / "in.att").c_str(), true), kZarnOk);
  const RcPtr<dynatrans> original = read("in.att");
  for (const auto& [operation, options] : kOperations) {
    SCOPED_TRACE(operation);
    const std::string out = std::string(operation) + ".att";
    ASSERT_EQ(zarnTool(std::string(operation) + " " + dir / "in.att " + dir / out).exitCode, 0);
    const RcPtr<dynatrans> result = read(out);
    if (std::string_view(operation) == "reverse") {
      EXPECT_TRUE(
          test::samePaths(test::listPaths(*zarn_reversed_copy(*original), options), test::listPaths(*result, options)));
    } else {
      EXPECT_TRUE(test::samePaths(test::listPaths(*original, options), test::listPaths(*result, options)));
    }
  }
  EXPECT_EQ(zarnTool("minimize " + dir / "in.att").exitCode, 2);
}

// What the tool writes of a composition or a determinization is what the library writes of a copy of it, byte for byte,
// in both forms: the same state numbers, and arcs that tie on labels and weight in the same order.
TEST(ZarnTool, WritesAComposedOrDeterminizedResultAsACopyOfIt) {
  const test::TempDir dir;
  const auto written = [&](zarn_trans& t, const std::string& name) {
    // The copy is what gets written, so a writer that sorts the arcs first changes the copy and
    // leaves t as it is.
    const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(t);
    const ZarnStatus status =
        name.ends_with(".att") ? writeAttFile(*copy, 6, name.c_str(), true) : writeFile(*copy, name.c_str(), true);
    EXPECT_TRUE(status.ok()) << name;
    return test::readFile(name);
  };
  for (uint32_t seed = 20; seed < 30; ++seed) {
    SCOPED_TRACE(seed);
    const RcPtr<dynatrans> a = test::randomTransducer(seed, {.multiWordOutputs = false, .finalOutputs = false});
    const RcPtr<dynatrans> b = test::randomTransducer(seed + 100, {.multiWordOutputs = false, .finalOutputs = false});
    ASSERT_EQ(zarn_write_att_file(*a, 6, (dir / "a.att").c_str(), true), kZarnOk);
    ASSERT_EQ(zarn_write_att_file(*b, 6, (dir / "b.att").c_str(), true), kZarnOk);
    String error;
    RcPtr<dynatrans> left;
    RcPtr<dynatrans> right;
    ASSERT_EQ(zarn_read_att_file(left, error, (dir / "a.att").c_str(), nullptr, nullptr), kZarnOk) << error;
    ASSERT_EQ(zarn_read_att_file(right, error, (dir / "b.att").c_str(), zarn_output_symbols(*left), nullptr), kZarnOk);
    for (const std::string extension : {".zarn", ".att"}) {
      // Composed anew for each form, so the second comparison does not start from a result that
      // was already walked.
      TransPtr composed;
      ASSERT_EQ(zarn_compose(*left, *right, composed, 0), kZarnOk);
      ASSERT_EQ(zarnTool("compose " + dir / "a.att " + dir / "b.att " + dir / "ab" + extension).exitCode, 0);
      EXPECT_EQ(test::readFile(dir / "ab" + extension), written(*composed, dir / "copied" + extension));
    }
    ZarnOr<TransPtr> read = readFile((dir / "ab.zarn").c_str(), nullptr, nullptr, 0);
    ASSERT_TRUE(read.ok() && *read);
    for (const std::string extension : {".zarn", ".att"}) {
      const TransPtr determinized = zarn_determinize(**read, kDefaultQuantum);
      const std::string expected = written(*determinized, dir / "copied" + extension);
      // Asked after written() has gone through the result, so a failure met on the way is known by
      // now. There is then no file to compare, as the tool leaves none behind when it cannot
      // determinize.
      if (failed(zarn_determinize_failure(*determinized))) continue;
      ASSERT_EQ(zarnTool("determinize " + dir / "ab.zarn " + dir / "det" + extension).exitCode, 0);
      EXPECT_EQ(test::readFile(dir / "det" + extension), expected);
    }
  }
}

// Under a bound on its address space, every command on a file too large for it says that memory ran out and exits
// with status 1, leaving the file it would have written as it was.
TEST(ZarnTool, SaysWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory needs far more address space than the bound";
#endif
  const test::TempDir dir;
  std::string text;
  constexpr int kArcs = 400000;
  for (int i = 0; i < kArcs; ++i) {
    text += std::to_string(i) + " " + std::to_string(i + 1) + " w" + std::to_string(i % 5000) + " o" +
            std::to_string(i % 3000) + " 0.5\n";
  }
  text += std::to_string(kArcs) + "\n";
  test::writeFile(dir / "big.att", text);
  // o1 is one of the outputs in the big file, so the composition has a label to match.
  test::writeFile(dir / "small.att", "0 1 o1 x 1\n1\n");
  const std::string commands[] = {
      "copy " + dir / "big.att",
      "copy " + dir / "big.att",  // To the stream form, by the name below.
      "compose " + dir / "big.att " + dir / "small.att",
      "determinize " + dir / "big.att",
      "minimize " + dir / "big.att",
      "rmepsilon " + dir / "big.att",
      "push " + dir / "big.att",
      "reverse " + dir / "big.att",
      "nano " + dir / "big.att",
      "classes " + dir / "big.att ~C=" + dir / "small.att",
  };
  int n = 0;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    // The second command is the same as the first except for this name, which asks for the stream
    // form.
    const std::string out = dir / (n++ == 1 ? "out.zarn" : "out.att");
    // Written afresh for each command, so that the check at the end speaks for this command alone.
    test::writeFile(out, "kept\n");
    const test::CommandResult run =
        test::runCommand("ulimit -v 50000; " + test::buildPath("bin/zarn-tool") + " " + command + " " + out);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, testing::HasSubstr("Unable to allocate memory.\nFailed to "));
    EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("FATAL")));
    EXPECT_EQ(test::readFile(out), "kept\n");
  }
}

}  // namespace
}  // namespace vrn
