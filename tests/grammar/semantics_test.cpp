/*
 * Checks how grammar text with slots such as {song $title} and tags such as @greeting@ is
 * rewritten to plain grammar text, read into a transducer and copied. The table tests compare the
 * rewritten text, or the code and message of a failure. One test writes a transducer and its
 * symbols to a temporary directory and has the OpenFst command-line tools run a sentence through
 * it, so those must be installed.
 */
#include "grammar/transducer/semantics.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/paths.h"
#include "zarn/base/symbol_table.h"

namespace vrn::test {
namespace {

struct Converted {
  std::optional<std::string> text;
  ZarnCode code = 0;
  std::string message;
};

Converted convert(std::string_view semantics) {
  Converted result;
  std::optional<String> message;
  const auto text = zarn_semantics_to_regex(semantics, nullptr, &result.code, &message);
  if (text) result.text = std::string(*text);
  if (message) result.message = *message;
  return result;
}

TEST(Semantics, SlotsAndTagsBecomeGrammarText) {
  const std::pair<const char*, const char*> kCases[] = {
      {"g = play {song $title} | stop ;", "g = play (:{_song $title :}) | stop ; \n"},
      {"{song}", "(:{_song $song :}) \n"},
      {"@greeting@", "ε:@greeting@ \n"},
      {"@greet@:hello", "ε:hello \n"},
      {"@a/b\\c@ @a/b@", "ε:@a\\/b\\c@ ε:@a/b@ \n"},
      {"@@ @x", "ε:@@ @x \n"},
      {"a = x # {not a slot\ng = $a", "a = x \ng = $a \n"},
      {"a\\{b} c\\ d", "a\\{b :}) c\\ d \n"},
      {"", "\n"},
  };
  // A slot without a body gets the rule of its own name, so {song} reads as {song $song}. A lone
  // tag gets an empty input, a comment goes up to its newline, and an escaped brace stays as it is
  // while the plain } after it still closes a slot.
  for (const auto& [semantics, expected] : kCases) EXPECT_EQ(convert(semantics).text, expected) << semantics;
}

TEST(Semantics, ASlotNeedsAName) {
  const std::pair<const char*, const char*> kCases[] = {
      {"g = {$x a}", "$x"},
      {"g = {(a) b}", "("},
      {"a = b;\ng = {$x}\nh = c", "$x"},
  };
  for (const auto& [semantics, token] : kCases) {
    const Converted result = convert(semantics);
    EXPECT_FALSE(result.text) << semantics;
    EXPECT_EQ(result.code, kSemanticsBadSlot);
    EXPECT_EQ(result.message, std::string("First argument to {...} must be a slot name, not '") + token + "'.");
    ZarnCode code = 0;
    EXPECT_FALSE(zarn_read_semantics(semantics, nullptr, nullptr, &code));
    EXPECT_EQ(code, kSemanticsBadSlot);
    EXPECT_FALSE(zarn_read_semantics_simple(semantics));
  }
}

TEST(Semantics, ReaderErrorsPointIntoTheSource) {
  const std::pair<const char*, const char*> kCases[] = {
      {"g = play }", "Mismatched braces near line 1 col 10."},
      {"g = play {song x", "Mismatched braces near line 1 col 10."},
      {"g = play {song $title}", "Undefined rule '$title' on line 1 col 16."},
      {"g = {song a} /x", "Syntax error in weight specification at line 1 column 14: '/x'"},
      {"x = a;\ng = b | | {c}", "Illegal consecutive binary operators \"|\"2:7 and \"|\"2:9."},
  };
  // Lines and columns count from 1 in the text as written. In the third case $title is at column
  // 16 there but at 19 once {song has become (:{_song, so positions must refer to the source and
  // not to the rewritten text.
  for (const auto& [semantics, message] : kCases) {
    ZarnCode code = 0;
    std::optional<String> text;
    EXPECT_FALSE(zarn_read_semantics(semantics, nullptr, nullptr, &code, &text)) << semantics;
    EXPECT_EQ(text.value_or(""), message);
  }
}

// A failed command is reported but does not end the test, since EXPECT_EQ goes on; the caller then
// gets whatever was printed.
std::string run(const std::string& command) {
  const CommandResult result = runCommand(command);
  EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.err;
  return result.out;
}

void writeSymbols(const std::string& path, const zarn_symtab& table) {
  std::ostringstream lines;
  for (uint64_t id = 0; id < table.count(); ++id) lines << table.text(id) << ' ' << id << '\n';
  writeFile(path, lines.str());
}

TEST(Semantics, ASlotMarksItsWordsInTheOutput) {
  const auto semantics = zarn_read_semantics_simple("title = yesterday | let it be;\ng = play {song $title} | stop");
  ASSERT_TRUE(semantics);
  const auto plain = zarn_to_dynamic(*semantics);
  const TempDir dir;
  writeSymbols(dir / "in.syms", *plain->inputSymbols());
  writeSymbols(dir / "out.syms", *plain->outputSymbols());
  std::string att;
  // Each arc becomes a line of source state, next state, input and output, the text form that
  // fstcompile reads; a line with a lone state number marks a final state.
  for (uint32_t arc = 0; arc < plain->numArcs(); ++arc) {
    att += std::to_string(zarn_arc_prev_state(*plain, arc)) + " " + std::to_string(zarn_arc_next_state(*plain, arc)) +
           " " + zarn_arc_ilabel_text(*plain, arc) + " " + zarn_arc_olabel_text(*plain, arc) + "\n";
  }
  for (const uint32_t final : plain->finalStates()) att += std::to_string(final) + "\n";
  // The start state's arcs first, since the first line names the start.
  std::istringstream lines(att);
  std::string first;
  std::string rest;
  for (std::string line; std::getline(lines, line);) (line.starts_with("0 ") ? first : rest) += line + "\n";
  writeFile(dir / "g.att", first + rest);
  writeFile(dir / "s.att", "0 1 play\n1 2 let\n2 3 it\n3 4 be\n4\n");
  const std::string syms = " --isymbols=" + dir / "in.syms";
  // fstcompose needs the labels it matches sorted on one side, and fstarcsort sorts by input label
  // unless told otherwise. The sentence acceptor can then stay as compiled.
  run("fstcompile" + syms + " --osymbols=" + dir / "out.syms " + dir / "g.att | fstarcsort > " + dir / "g.fst");
  run("fstcompile --acceptor" + syms + " " + dir / "s.att " + dir / "s.fst");
  // Composition keeps just the paths that read the sentence, and their output side without its
  // empty labels is the result. fstprint lists arcs by state number, so without fsttopsort the
  // words could come out in another order.
  const std::string printed = run("fstcompose " + dir / "s.fst " + dir / "g.fst" +
                                  " | fstproject --project_type=output | fstrmepsilon | fsttopsort | fstprint" +
                                  " --acceptor --isymbols=" + dir / "out.syms");
  std::string outputs;
  for (std::istringstream arcs(printed); std::getline(arcs, first);) {
    std::istringstream fields(first);
    std::string from, to, label;
    if (fields >> from >> to >> label) outputs += label + " ";
  }
  EXPECT_EQ(outputs, "play {_song let it be } ");
}

TEST(Semantics, CopiesFoldAndMarkEmptyInputs) {
  auto source = zarn_dynatrans_new();
  source->addArc(0, 1, "ε@7", "x", 0.5F);
  source->addArc(1, 2, "a", "b", 0);
  source->addArc(2, 3, "εL", "ε", 0);
  source->addArc(5, 6, "unreached", "u", 0);
  source->addFinal(3);
  const auto plain = zarn_to_dynamic(*source);
  // Three of the four arcs are left, because nothing leads from the start state 0 to state 5.
  ASSERT_EQ(plain->numArcs(), 3U);
  EXPECT_STREQ(zarn_arc_ilabel_text(*plain, 0), "ε");
  EXPECT_STREQ(zarn_arc_olabel_text(*plain, 0), "x");
  EXPECT_EQ(zarn_arc_weight(*plain, 0), 0.5F);
  EXPECT_STREQ(zarn_arc_ilabel_text(*plain, 2), "ε");
  EXPECT_NE(plain->inputSymbols(), source->inputSymbols());
  EXPECT_TRUE(plain->isFinal(3));

  const auto marked = zarn_mark_epsilon_outputs(*plain);
  EXPECT_EQ(marked->inputSymbols(), plain->inputSymbols());
  // Arc 0 reads nothing but writes x, so its input takes the id of x as a suffix. Arc 1 has a real
  // input and arc 2 writes nothing, so both keep theirs.
  EXPECT_EQ(std::string(zarn_arc_ilabel_text(*marked, 0)), "ε@" + std::to_string(plain->outputSymbols()->find("x")));
  EXPECT_STREQ(zarn_arc_ilabel_text(*marked, 1), "a");
  EXPECT_STREQ(zarn_arc_ilabel_text(*marked, 2), "ε");
  EXPECT_TRUE(marked->isFinal(3) && marked->isStart(0));
}

TEST(Semantics, FilesAreReadInWholeLines) {
  const TempDir dir;
  const std::string longName(150000, 'w');
  writeFile(dir / "s.txt", "g = {" + longName + "} # a comment\r\nh = x");
  const auto lines = zarn_read_lines((dir / "s.txt").c_str());
  ASSERT_EQ(lines.size(), 2U);
  // 5 characters before the name, 150,000 in it, 13 after it and the two of the line end make
  // 150,020, so line ends are kept. The second line counts although no newline ends it.
  EXPECT_EQ(lines[0].size(), 150020U);
  EXPECT_EQ(zarn_semantics_file_to_regex((dir / "s.txt").c_str()).value_or("(none)"),
            String("g = (:{_") + longName.c_str() + " $" + longName.c_str() + " :}) \nh = x \n");
  EXPECT_FALSE(zarn_semantics_file_to_regex((dir / "none.txt").c_str()));
}

}  // namespace
}  // namespace vrn::test
