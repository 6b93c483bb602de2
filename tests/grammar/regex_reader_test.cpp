/*
 * These tests feed small regex grammars to the reader and compare the transducer it builds, or the
 * code and message it fails with, against expected values. Most go through read(), which flattens
 * an answer into a Read, and then through arcsOf(), which turns the arcs into strings, so state
 * numbers and arc order are compared as well as labels. Limits on token length, nesting,
 * substituted size and memory are tested with generated texts. The last test instead compares
 * meaning: RandomExpression builds the same machine with OpenFst command line tools, numbered()
 * exports the reader's machine, and fstequivalent decides.
 */
#include "grammar/transducer/regex_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "core/base/format.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "zarn/base/symbol_table.h"

namespace vrn::test {
namespace {

// Every arc in id order, as "from>to input:output/weight".
std::vector<std::string> arcsOf(const zarn_trans& t) {
  std::vector<std::string> arcs;
  for (uint32_t arc = 0; arc < t.numArcs(); ++arc) {
    std::string line = std::to_string(zarn_arc_prev_state(t, arc)) + ">" + std::to_string(zarn_arc_next_state(t, arc)) +
                       " " + zarn_arc_ilabel_text(t, arc) + ":" + zarn_arc_olabel_text(t, arc);
    // A zero weight is left out, so "0>1 a:a" means weight 0, while 0.5 gives "0>1 a:a/0.5".
    if (zarn_arc_weight(t, arc) != 0) line += "/" + std::string(format("%g", zarn_arc_weight(t, arc)));
    arcs.push_back(line);
  }
  return arcs;
}

// A failed read leaves result null. A read with a warning has both a result and a code other than
// kZarnOk, so tests check result and code separately.
struct Read {
  RcPtr<dynatrans> result;
  ZarnCode code = 0;
  std::string message;
};

Read read(const std::string& text) {
  Read read;
  ZarnOr<RegexRead> answer = readRegex(text, nullptr, nullptr);
  // A successful answer still carries a status, its warning, which is kZarnOk when there is
  // nothing to report. The reference points into answer, so the code and message are taken while
  // answer is still in scope.
  const ZarnStatus& outcome = answer.ok() ? answer->warning : answer.status();
  read.code = zarnCode(outcome);
  read.message = outcome.message();
  if (answer.ok()) read.result = std::move(answer->transducer);
  return read;
}

using Arcs = std::vector<std::string>;

// State 0 is the start and state 1 the end, and the right operand is written before the left: "a b
// | c" gives c first, then b, then a. A weight on a bracketed group sits on an ε arc after the
// group, as in "2>1 ε:ε/2", but a weight on a reference sits on an ε arc ahead of it, as in "2>4
// ε:ε/3". An output on a reference also gets its own arc in front, and the rule's labels then
// output ε.
TEST(RegexReader, BuildsTheArcsInTheirOrder) {
  const std::pair<const char*, Arcs> kCases[] = {
      {"g = a b | c", {"0>1 c:c", "2>1 b:b", "0>2 a:a"}},
      {"g = [a]", {"0>1 ε:ε", "0>1 a:a"}},
      {"g = a*", {"0>2 ε:ε", "3>1 ε:ε", "3>2 ε:ε", "2>3 ε:ε", "2>3 a:a"}},
      {"g = a+", {"0>2 ε:ε", "3>1 ε:ε", "3>2 ε:ε", "2>3 a:a"}},
      {"g = a/0.5 b", {"2>1 b:b", "0>2 a:a/0.5"}},
      {"g = (a b)/2", {"2>1 ε:ε/2", "3>2 b:b", "0>3 a:a"}},
      {"g = a:b c: :d 1/2", {"4>1 1:1/2", "3>4 ε@3:d", "2>3 c:ε", "0>2 a:b"}},
      {"g = a\\ b\\:c x\\|y/z", {"2>1 x|y/z:x|y/z", "0>2 a b:c:a b:c"}},
      {"# a comment; still one\n g = a\\;b ; # another", {"0>1 a;b:a;b"}},
      {"x = a | b; y = $x/3 c; g = $y:out", {"3>1 c:ε", "4>3 b:ε", "4>3 a:ε", "2>4 ε:ε/3", "0>2 ε@2:out"}},
  };
  for (const auto& [text, arcs] : kCases) {
    const Read result = read(text);
    ASSERT_TRUE(result.result) << text << ": " << result.message;
    EXPECT_EQ(arcsOf(*result.result), arcs) << text;
    EXPECT_EQ(result.code, kZarnOk);
  }
  // Arc strings don't show which states are final, so the star is read again to check them. State
  // 2 reaches state 1 by ε through state 3, so its being final accepts nothing that state 1 would
  // not.
  const Read star = read("g = a*");
  EXPECT_EQ(std::vector<uint32_t>(star.result->finalStates().begin(), star.result->finalStates().end()),
            (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(star.result->numStates(), 4U);
}

// The brackets matter: pasting "a | b c" bare after d would give "d a | b c", where d belongs to
// the first alternative alone. Equal arc strings mean that the substitution also keeps state
// numbers and arc order. The second reference shows that a rule can be used twice, with fresh
// states for each use.
TEST(RegexReader, AReferenceIsItsRulePastedInBrackets) {
  const char* kRules[] = {"a | b c", "(a b)* c/2", "[a] b+ | c? d", "a:x | b:y/1"};
  for (const char* rule : kRules) {
    const Read referred = read(std::string("x = ") + rule + "; g = d $x e $x");
    const Read pasted = read(std::string("g = d (") + rule + ") e (" + rule + ")");
    ASSERT_TRUE(referred.result && pasted.result) << rule;
    EXPECT_EQ(arcsOf(*referred.result), arcsOf(*pasted.result)) << rule;
  }
}

// Lines and columns count from 1, and an error at the end of the text points just past it: "g"
// alone reports column 2. Weight errors quote the text from the faulty token to the end. A number
// that is not finite as a float, such as 1e39, is an error and does not become part of the label.
// A grammar that refers to itself, "g = a $g", is an undefined rule, while "a = x $a/2" is a loop.
TEST(RegexReader, ErrorsNameTheirPositions) {
  const std::tuple<const char*, ZarnCode, const char*> kCases[] = {
      {"", kRegexNoRules, "No rules found for grammar."},
      {" # only a comment\n ;; ", kRegexNoRules, "No rules found for grammar."},
      {"g = a | | b", kRegexSyntaxError, "Illegal consecutive binary operators \"|\"1:7 and \"|\"1:9."},
      {"g = (a]", kRegexSyntaxError, "Mismatched brackets near line 1 col 7, found \"(\" near line 1 col 5 instead."},
      {"g = (a", kRegexSyntaxError, "Mismatched parenthesis near line 1 col 5."},
      {"g = a)", kRegexSyntaxError, "Mismatched parenthesis near line 1 col 6."},
      {"g = a]", kRegexSyntaxError, "Mismatched brackets near line 1 col 6."},
      {"g = a = b", kRegexSyntaxError, "Semicolon expected on line 1 col 7."},
      {"g", kRegexSyntaxError, "Rule (\"name = ...\") expected on line 1 col 2."},
      {"g a b", kRegexSyntaxError, "Rule (\"name = ...\") expected on line 1 col 3."},
      {"g = a /x", kRegexSyntaxError, "Syntax error in weight specification at line 1 column 7: '/x'"},
      {"g = a /5x b", kRegexSyntaxError, "Syntax error in weight specification at line 1 column 7: '/5x b'"},
      {"g = * a", kRegexSyntaxError, "Insufficient tokens for operator (*) on line 1 col 5. Too many operators?"},
      {"g = a\n  | b\n(c", kRegexSyntaxError, "Mismatched parenthesis near line 3 col 1."},
      {"a = b; | c", kRegexSyntaxError, "Rule name expected before line 1 col 8: '| c'"},
      {"a = x $b; b = $a; g = $a", kRegexSyntaxError, "Recursive rule definition loop: a -> b -> a."},
      {"a = $b; b = $c; c = x $a:y; g = $a", kRegexSyntaxError, "Recursive rule definition loop: a -> b -> c -> a."},
      {"a = x $a/2; g = $a", kRegexSyntaxError, "Recursive rule definition loop: a -> a."},
      {"g = $x", kRegexUndefinedRule, "Undefined rule '$x' on line 1 col 5."},
      {"a = x; g = $y", kRegexUndefinedRule, "Undefined rule '$y' on line 1 col 12."},
      {"g = a $g", kRegexUndefinedRule, "Undefined rule '$g' on line 1 col 7."},
      {"a = x; a = y; g = $a", kRegexSyntaxError, "Rule name '$a' defined more than once."},
      {"g = ", kRegexSyntaxError, "Rule '$g' (the grammar) is empty."},
      {"x = ; g = $x:out", kRegexSyntaxError,
       "Insufficient tokens for operator (^) on line 1 col 11. Too many operators?"},
      {"g = a/1e999 b", kRegexSyntaxError, "Syntax error in weight specification at line 1 column 5: 'a/1e999 b'"},
      {"g = b c/nan", kRegexSyntaxError, "Syntax error in weight specification at line 1 column 7: 'c/nan'"},
      {"x = a; g = $x/-inf", kRegexSyntaxError, "Syntax error in weight specification at line 1 column 12: '$x/-inf'"},
      {"g = a /-1e999", kRegexSyntaxError, "Syntax error in weight specification at line 1 column 7: '/-1e999'"},
      {"g = a/1e39", kRegexSyntaxError, "Syntax error in weight specification at line 1 column 5: 'a/1e39'"},
  };
  for (const auto& [text, code, message] : kCases) {
    const Read result = read(text);
    EXPECT_FALSE(result.result) << text;
    EXPECT_EQ(result.code, code) << text;
    EXPECT_EQ(result.message, message) << text;
  }
}

// A '$' that is not at the start of the token makes no reference, so the name stays a label and
// the read succeeds. Both occurrences are reported, each on a line that ends with a newline.
TEST(RegexReader, SuspiciousNamesAreAWarning) {
  const Read result = read("g = .$x a .$x");
  ASSERT_TRUE(result.result);
  EXPECT_EQ(result.code, kRegexWarnings);
  EXPECT_EQ(result.message, "Suspicious name '.$x' row 1, col 5.\nSuspicious name '.$x' row 1, col 11.\n");
}

TEST(RegexReader, OverlongTokensAndDeepTextsGiveACode) {
  const std::string name(1023, 'n');
  const std::string label(1024, 'x');
  // The name and the label are each one character longer than the longest that the read below
  // accepts, 1022 and 1023. The third text has a weight of 1 followed by 1020 zeros, which is also
  // far beyond the range of a float.
  for (const std::string& text : {name + " = a", "g = " + label, "g = /1" + std::string(1020, '0')}) {
    const Read result = read(text);
    EXPECT_FALSE(result.result);
    EXPECT_EQ(result.code, kRegexSyntaxError) << result.message;
  }
  EXPECT_TRUE(read(std::string(1022, 'n') + " = " + std::string(1023, 'x')).result);

  // Brackets add no states or arcs of their own, so 10000 pairs around one label still give a
  // single arc.
  const Read nested = read("g = " + std::string(10000, '(') + "a" + std::string(10000, ')'));
  EXPECT_EQ(arcsOf(*nested.result), Arcs{"0>1 a:a"});
  EXPECT_EQ(read("g = " + std::string(10000, '(') + "a").code, kRegexSyntaxError);

  // The modulo closes the ring: r999 refers to r0. Without it, r999 would name an undefined r1000
  // and the text would have no loop.
  std::string ring;
  for (int i = 0; i < 1000; ++i) ring += "r" + std::to_string(i) + " = x $r" + std::to_string((i + 1) % 1000) + ";";
  EXPECT_TRUE(read(ring + "g = $r0").message.starts_with("Recursive rule definition loop: r0 -> r1 -> r2 -> "));
  // Here r999 refers to r1000, which exists. The rules r0 to r999 give one x each and r1000 gives
  // y, hence 1001 arcs.
  std::string chain;
  for (int i = 0; i < 1000; ++i) chain += "r" + std::to_string(i) + " = x $r" + std::to_string(i + 1) + ";";
  EXPECT_EQ(read(chain + "r1000 = y; g = $r0").result->numArcs(), 1001U);
}

// Names holding ':' or '/' are looked up alike by the loop check and the substitution.
TEST(RegexReader, RuleNamesWithColonsOrSlashesAreOneName) {
  const std::pair<const char*, const char*> kLoops[] = {
      {"a:b = x $a:b ; g = $a:b", "a:b -> a:b"},
      {"a/b = x $a/b ; g = $a/b", "a/b -> a/b"},
      {"p:q = x $r ; r = $p:q ; g = $r", "p:q -> r -> p:q"},
      {"a:b = x $a:b:o ; g = $a:b", "a:b -> a:b"},
  };
  for (const auto& [text, loop] : kLoops) {
    const Read result = read(text);
    EXPECT_FALSE(result.result) << text;
    EXPECT_EQ(result.message, std::string("Recursive rule definition loop: ") + loop + ".") << text;
  }
  // A whole rule name wins over splitting at ':' or '/'. With both a and a:b defined, $a:b is the
  // rule a:b and gives x, while $a:c matches no rule as a whole and so is rule a with output c. In
  // $a/b/2 only the last part is a weight.
  const std::pair<const char*, Arcs> kReads[] = {
      {"a:b = x ; g = $a:b", {"0>1 x:x"}},
      {"a = y ; a:b = x ; g = $a:b $a:c", {"3>1 y:ε", "2>3 ε@2:c", "0>2 x:x"}},
      {"a/b = x ; g = $a/b/2", {"2>1 x:x", "0>2 ε:ε/2"}},
  };
  for (const auto& [text, arcs] : kReads) {
    const Read result = read(text);
    ASSERT_TRUE(result.result) << text << ": " << result.message;
    EXPECT_EQ(arcsOf(*result.result), arcs) << text;
  }
}

// Chains of rules deeper than any stack, and rules that double, end with an answer.
TEST(RegexReader, DeepAndDoublingRulesEndWithACode) {
  constexpr int kDepth = 30000;
  std::string chain = "r0 = a;";
  std::string ring;
  // Both texts are built in one pass: in the chain each rule refers to the one before it, and in
  // the ring to the one after it, with the last going back to r0. A plain reference adds no arc,
  // so the chain of 30000 rules comes down to the single arc of r0.
  for (int i = 1; i < kDepth; ++i) {
    chain += "r" + std::to_string(i) + " = $r" + std::to_string(i - 1) + ";";
    ring += "r" + std::to_string(i) + " = x $r" + std::to_string((i + 1) % kDepth) + ";";
  }
  EXPECT_EQ(arcsOf(*read(chain + "g = $r" + std::to_string(kDepth - 1)).result), Arcs{"0>1 a:a"});
  // The reported loop starts at r0, which is defined first, although the grammar enters the ring
  // at r1.
  EXPECT_TRUE(
      read("r0 = $r1;" + ring + "g = $r1").message.starts_with("Recursive rule definition loop: r0 -> r1 -> r2 -> "));

  // Each rule is twice the one before, so r30 stands for 2^30 labels from a text of only a few
  // hundred characters. That is far above the limit of 2^24 tokens, so the read has to stop with a
  // code and not expand the rules in full.
  std::string doubling = "r0 = a;";
  for (int i = 1; i <= 30; ++i) {
    doubling += "r" + std::to_string(i) + " = $r" + std::to_string(i - 1) + " $r" + std::to_string(i - 1) + ";";
  }
  const Read doubled = read(doubling + "g = $r30");
  EXPECT_FALSE(doubled.result);
  EXPECT_EQ(doubled.code, kRegexTooLarge);
  EXPECT_EQ(doubled.message, "The grammar has more than 16777216 tokens once its rules are substituted.");

  // The limit is the caller's, and counts every token of the substituted grammar.
  const std::pair<const char*, uint64_t> kSizes[] = {
      {"g = a b", 3},         {"x = a b; g = $x $x", 7},          {"x = a b; g = $x:o", 5},
      {"x = a; g = $x/2", 3}, {"x = a; y = $x c; g = $y:o/2", 7}, {"x = a; y = $x:p c | $x/1; g = $y $y:o", 21},
  };
  // An implied concatenation counts as one token, and an output or a weight on a reference adds
  // two. In the last case y is a with output p (3), c (1), their concatenation (1), the '|' (1)
  // and a with weight 1 (3), 9 in all; then $y $y:o is 9 + 1 + 11 = 21. The limit is inclusive:
  // size passes and size - 1 fails.
  for (const auto& [text, size] : kSizes) {
    EXPECT_TRUE(readRegex(text, nullptr, nullptr, nullptr, size).ok()) << text;
    const ZarnOr<RegexRead> over = readRegex(text, nullptr, nullptr, nullptr, size - 1);
    EXPECT_EQ(over.ok() ? kZarnOk : zarnCode(over.status()), kRegexTooLarge) << text;
  }
}

// At its peak a read holds a small multiple of the transducer that it makes, here a chain of one recurring label,
// the same as one built arc by arc.
TEST(RegexReader, AReadTakesASmallMultipleOfItsTransducer) {
  constexpr uint32_t kLabels = 200000;
  std::string text = "g =";
  for (uint32_t i = 0; i < kLabels; ++i) text += " a";
  CountingHeap heap;
  size_t chain = 0;
  {
    const RcPtr<dynatrans> built = zarn_dynatrans_new(nullptr, nullptr);
    // The states follow the reader's numbering, 0 as start and 1 as end: the arcs run 0>2, 2>3 and
    // so on, and the last one enters 1. The size is taken while built is alive, and the scope
    // frees it before the read, so the two never add up.
    for (uint32_t i = 0; i < kLabels; ++i) built->addArc(i == 0 ? 0 : i + 1, i + 1 == kLabels ? 1 : i + 2, "a", "a", 0);
    chain = heap.liveBytes();
  }
  const size_t before = heap.peakBytes();
  {
    const Read result = read(text);
    ASSERT_EQ(result.result->numArcs(), kLabels);
  }
  EXPECT_LT(heap.peakBytes(), std::max(before, 2 * chain));
}

// The named forms hand the code and the text apart, and clear a text that an earlier read left.
TEST(RegexReader, TheNamedFormsGiveTheCodeAndTheTextApart) {
  for (const char* text : {"g = a b", "g = .$x a", "g = (a", "g = $x", ""}) {
    const Read direct = read(text);
    // The code and the message start with values that no read here should leave, so an argument
    // that is not written shows up as a difference.
    ZarnCode code = 77;
    std::optional<String> message = String("left over");
    const RcPtr<dynatrans> result = zarn_read_regex(text, nullptr, nullptr, &code, &message);
    EXPECT_EQ(code, direct.code) << text;
    EXPECT_EQ(message.has_value(), !direct.message.empty()) << text;
    EXPECT_EQ(std::string(message.value_or("")), direct.message) << text;
    ASSERT_EQ(result != nullptr, direct.result != nullptr) << text;
    if (result) {
      EXPECT_EQ(arcsOf(*result), arcsOf(*direct.result)) << text;
    }
  }
}

// Splitting leaves escapes in place: "a\:b" stays whole with its backslash, while in "a\\:b" the
// backslash is itself escaped and the colon splits. A '/' starts a weight only if a number follows
// up to the end or a ')', so "a/2x" is all label. A lone ":" has an output that is present but
// empty, unlike "a", which has none.
TEST(RegexReader, LabelsSplitAndUnescape) {
  const std::tuple<const char*, const char*, std::optional<const char*>, float> kCases[] = {
      {"a", "a", std::nullopt, 0},         {"a:b", "a", "b", 0},          {"a:b/2.5", "a", "b", 2.5F},
      {"a/b", "a/b", std::nullopt, 0},     {"1/2", "1", std::nullopt, 2}, {"a/2)", "a", std::nullopt, 2},
      {"a\\:b", "a\\:b", std::nullopt, 0}, {"a\\\\:b", "a\\\\", "b", 0},  {":", "", "", 0},
      {"a/2x", "a/2x", std::nullopt, 0},
  };
  for (const auto& [token, input, output, weight] : kCases) {
    const RegexLabel label = zarn_split_label(token);
    EXPECT_EQ(label.input, input) << token;
    EXPECT_EQ(label.output, output ? std::optional<std::string_view>(*output) : std::nullopt) << token;
    EXPECT_EQ(label.weight, weight) << token;
  }
  char buffer[8];
  EXPECT_EQ(zarn_unescape_label(buffer, "a\\ b\\x\\"), 6U);
  EXPECT_STREQ(buffer, "a b\\x\\");
  EXPECT_EQ(zarn_unescape_label(buffer, "abcdef\xCE\xB5"), 6U);  // The ε would not fit whole.
  EXPECT_EQ(zarn_unescape_label(buffer, "ab\xE2\x82"), 4U);      // A cut character stops at the end.
  EXPECT_EQ(std::string(buffer), "ab\xE2\x82");
}

TEST(RegexReader, FilesAndGivenTables) {
  const TempDir dir;
  writeFile(dir / "g.txt", "d = 1 | 2;\ng = $d+;\n");
  RcPtr<dynatrans> result;
  std::optional<String> message;
  const auto inputs = makeRc<SymbolTable>(uint64_t{16});
  // The given table is used itself and not copied: the result points to it, and the labels of the
  // grammar are added to it.
  EXPECT_EQ(zarn_read_regex_file(result, message, (dir / "g.txt").c_str(), inputs.get(), nullptr), kZarnOk);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->inputSymbols(), inputs.get());
  EXPECT_NE(inputs->find("2"), kNoSymbol);
  EXPECT_EQ(zarn_read_regex_file(result, message, (dir / "none.txt").c_str(), nullptr, nullptr), 0x3000000U);
}

// ---- Random expressions against the transducers that the finite-state tools build.

std::string run(const std::string& command) {
  const CommandResult result = runCommand(command);
  EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
  return result.out;
}

// Builds an expression and, beside it, the commands that make the same transducer from one-arc pieces.
class RandomExpression {
 public:
  RandomExpression(std::mt19937& random, const TempDir& dir) : random_(random), dir_(dir) {}

  std::pair<std::string, std::string> make(int depth, bool weighted) {
    // At depth 0 only a label is possible, which ends the recursion. Otherwise 0 is a label, 1
    // concatenation, 2 union, 3 star, 4 plus and 5 an optional part.
    const int choice = depth == 0 ? 0 : static_cast<int>(random_() % 6);
    // The file name is taken before the recursion, so each node of one expression writes its own
    // file. A new RandomExpression counts from p0 again and overwrites the files of the one
    // before.
    const std::string file = dir_ / ("p" + std::to_string(next_++) + ".fst");
    if (choice == 0) {
      const int label = static_cast<int>(random_() % 4);
      const int weight = weighted ? static_cast<int>(random_() % 3) : 0;
      // Labels are shifted by one because 0 means ε to the tools. Label 2 with weight 1 compiles
      // "0 1 3 3 1" and the final state "1", and its text is "c/1".
      run("printf '0 1 " + std::to_string(label + 1) + " " + std::to_string(label + 1) + " " + std::to_string(weight) +
          "\\n1\\n' | fstcompile > " + file);
      return {std::string(1, "abcd"[label]) + (weight ? "/" + std::to_string(weight) : ""), file};
    }
    if (choice <= 2) {
      const auto [left, leftFile] = make(depth - 1, weighted);
      const auto [right, rightFile] = make(depth - 1, weighted);
      const bool concat = choice == 1;
      run(std::string(concat ? "fstconcat " : "fstunion ") + leftFile + " " + rightFile + " " + file);
      return {"(" + left + (concat ? " " : " | ") + right + ")", file};
    }
    // Repetition: no weights inside, so that every machine can be made deterministic.
    const auto [inner, innerFile] = make(depth - 1, false);
    if (choice == 5) {
      // One state that is both start and final accepts just the empty string, so a union with it
      // makes the inner machine optional.
      run("printf '0\\n' | fstcompile > " + dir_ / "empty.fst");
      run("fstunion " + innerFile + " " + dir_ / "empty.fst " + file);
      return {"[" + inner + "]", file};
    }
    run(std::string("fstclosure ") + (choice == 4 ? "--closure_plus " : "") + innerFile + " " + file);
    return {"(" + inner + ")" + (choice == 4 ? "+" : "*"), file};
  }

 private:
  std::mt19937& random_;
  const TempDir& dir_;
  int next_ = 0;
};

// The transducer as AT&T text with the labels a to d as 1 to 4. The first line names the start state, so the arcs of
// state 0 come first.
std::string numbered(const zarn_trans& t) {
  // Looking up with at() throws for other labels, so this works only for expressions over a to d
  // without separate outputs.
  const std::map<std::string, int> kIds = {{"ε", 0}, {"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}};
  std::string fromStart;
  std::string others;
  for (uint32_t arc = 0; arc < t.numArcs(); ++arc) {
    (zarn_arc_prev_state(t, arc) == 0 ? fromStart : others) +=
        std::to_string(zarn_arc_prev_state(t, arc)) + " " + std::to_string(zarn_arc_next_state(t, arc)) + " " +
        std::to_string(kIds.at(zarn_arc_ilabel_text(t, arc))) + " " +
        std::to_string(kIds.at(zarn_arc_olabel_text(t, arc))) + " " +
        std::string(format("%g", zarn_arc_weight(t, arc))) + "\n";
  }
  std::string text = fromStart + others;
  for (const uint32_t final : t.finalStates()) text += std::to_string(final) + "\n";
  return text;
}

TEST(RegexReader, RandomExpressionsEqualThoseOfTheFiniteStateTools) {
  const TempDir dir;
  // The fixed seed and plain remainders, in place of library distributions, give the same 40
  // expressions on each run and platform.
  std::mt19937 random(140);
  // fstequivalent needs deterministic machines without ε, so both sides go through these steps
  // first. This also removes differences in state numbers and ε arcs, which the two ways of
  // building don't share.
  const std::string optimise = " | fstrmepsilon | fstdeterminize | fstminimize > ";
  for (int i = 0; i < 40; ++i) {
    RandomExpression expression(random, dir);
    const auto [text, theirs] = expression.make(1 + static_cast<int>(random() % 4), true);
    const Read ours = read("g = " + text);
    ASSERT_TRUE(ours.result) << text << ": " << ours.message;
    writeFile(dir / "ours.att", numbered(*ours.result));
    run("fstcompile " + dir / "ours.att" + optimise + dir / "ours.fst");
    run("fstrmepsilon " + theirs + optimise + dir / "theirs.fst");
    EXPECT_EQ(run("fstequivalent " + dir / "ours.fst " + dir / "theirs.fst && echo same"), "same\n") << text;
  }
}

}  // namespace
}  // namespace vrn::test
