#include "grammar/transducer/compile_semantics.h"

#include <gtest/gtest.h>

#include "grammar/transducer/regex_reader.h"
#include "support/trans_paths.h"
#include "zarn/graph/dynatrans.h"

namespace vrn::test {
namespace {

struct Compiled {
  ZarnCode code = 0;
  TransPtr result;
  std::optional<String> messages;
  uint32_t notAcceptor = 7;
};

Compiled compile(const char* text, int32_t mode) {
  Compiled c;
  c.code = zarn_compile_semantics(c.result, c.messages, text, nullptr, nullptr, nullptr, mode, &c.notAcceptor);
  return c;
}

TEST(CompileSemantics, EachModeGivesItsFormOfTheSameGrammar) {
  const char* text = "t = a | b ; g = play {song $t} | stop ;";
  {
    const Compiled read = compile(text, 1);
    ASSERT_EQ(read.code, kZarnOk);
    ASSERT_TRUE(read.result);
    EXPECT_EQ(read.result->kind(), TransKind::Dynamic);
    EXPECT_EQ(read.notAcceptor, 1U);

    const Compiled copy = compile(text, 2);
    ASSERT_EQ(copy.code, kZarnOk);
    EXPECT_NE(copy.result->inputSymbols(), read.result->inputSymbols());
    EXPECT_EQ(copy.notAcceptor, 1U);
    EXPECT_TRUE(samePaths(listPaths(*read.result), listPaths(*copy.result)));

    const Compiled projected = compile(text, 0);
    ASSERT_EQ(projected.code, kZarnOk);
    EXPECT_EQ(projected.notAcceptor, 1U);
    // Empty inputs of every kind read as "ε" in the copy, and so in the projection.
    EXPECT_TRUE(samePaths(listPaths(*copy.result, {.sides = PathSides::InputOnly}),
                          listPaths(*projected.result, {.sides = PathSides::InputOnly})));
    EXPECT_EQ(listPaths(*projected.result).size(), 3U);  // play a, play b, stop
  }
}

TEST(CompileSemantics, AnAcceptorIsSaidToBeOneAndNoFlagMayBeAsked) {
  const Compiled c = compile("g = yes | no ;", 2);
  ASSERT_EQ(c.code, kZarnOk);
  EXPECT_EQ(c.notAcceptor, 0U);
  TransPtr out;
  std::optional<String> messages;
  EXPECT_EQ(zarn_compile_semantics_raw(out, messages, "g = yes ;", nullptr, nullptr, nullptr), kZarnOk);
  EXPECT_TRUE(out);
}

TEST(CompileSemantics, WarningsComeWithTheTransducerAndErrorsWithout) {
  const Compiled warned = compile("g = .$x a ;", 0);
  EXPECT_EQ(warned.code, kRegexWarnings);
  EXPECT_TRUE(warned.result);
  ASSERT_TRUE(warned.messages);
  EXPECT_NE(warned.messages->find("Suspicious name"), String::npos);

  const Compiled failed = compile("g = $missing ;", 0);
  EXPECT_EQ(failed.code, kRegexUndefinedRule);
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.notAcceptor, 7U);
  ASSERT_TRUE(failed.messages);
}

// Two readings of "a a a ..." whose costs part on every turn have no deterministic form: the minimized projection
// stops, and the compilation says so instead of answering the part it made.
TEST(CompileSemantics, AProjectionWithoutADeterministicFormIsRefused) {
  const Compiled c = compile("g = (a/1)* c | (a/2)* d ;", 0);
  EXPECT_EQ(c.code, 0x14000006U);
  EXPECT_FALSE(c.result);
  ASSERT_TRUE(c.messages);
  EXPECT_NE(c.messages->find("not determinizable"), String::npos) << *c.messages;
  EXPECT_EQ(compile("g = (a/1)* c | (a/2)* d ;", 2).code, kZarnOk);
}

}  // namespace
}  // namespace vrn::test
