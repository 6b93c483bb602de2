// Grammar text to the transducers of an LVCSR search: the phrase lists, the lexicon lines and what LG and HC make of
// them, over models whose exceptions say how each word sounds.
#include "grammar/transducer/lexicon_text.h"

#include <gmock/gmock.h>

#include "core/util/text.h"
#include "grammar/transducer/search_graphs.h"
#include "model_builder/lexicon_models.h"
#include "model_builder/text_models.h"
#include "support/fst_tools.h"
#include "support/search_models.h"
#include "support/trans_paths.h"
#include "zarn/base/symbol_table.h"
#include "zarn/classes/classtrans.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// Cuts the text at each newline. A last line needs no newline and a final newline adds no empty
// line, so "a\nb\n" and "a\nb" both give "a" and "b". The two std::min calls turn a failed find
// into the end of the text.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  for (std::string_view rest = text; !rest.empty();) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return lines;
}

// "ca" is said two ways; "x" and "y" sound alike.
struct Lexicon : testing::Test {
  // The names must be made before the phonology rules are bound to them, and the rules must exist
  // before they are moved into the fixture. An ASSERT here ends the set-up early and marks the
  // test as failed.
  void SetUp() override {
    models = buildLexiconModels(
        {{"ab", {{"a", "b"}}}, {"ca", {{"c", "a"}, {"c", "b"}}}, {"a", {{"a"}}}, {"x", {{"b"}}}, {"y", {{"b"}}}});
    names = makeNames({".", "a", "b", "c"});
    predictor = pronunCreate(*models.pronunciation, nullptr, nullptr);
    normaliser = textNormCreate(*models.textNormalization);
    StatusOr<Owned<phoneRules>> made = phoneRuleSetCreate(*models.phonology, std::nullopt, {});
    ASSERT_TRUE(made.ok()) << made.status().message();
    rules = *std::move(made);
    const Status bound = phoneRuleSetBindNames(rules.get(), names.get());
    ASSERT_TRUE(bound.ok()) << bound.message();
  }

  // Hands out plain pointers into the fixture, so whatever is built from the result must not
  // outlive the test.
  PronunciationTools tools() { return {predictor.get(), rules.get(), names.get(), normaliser.get()}; }

  // A grammar that does not compile is reported and gives an empty list, so the caller's matcher
  // fails as well instead of reading a graph that is not there.
  std::vector<std::string> lexiconOf(const char* grammar) {
    StatusOr<CompiledGrammar> g = compileGrammar(grammar, SemanticsForm::AsRead);
    if (!g.ok()) {
      ADD_FAILURE() << g.status().message();
      return {};
    }
    String text;
    const Status status = lexiconText(*g->g, tools(), text);
    EXPECT_TRUE(status.ok()) << status.message();
    return linesOf(text);
  }

  // An empty request builds the ordinary LG; one test sets separateSemantics to get the input side
  // alone.
  TransPtr lgOf(const char* grammar, LgRequest request = {}) {
    TransPtr lg;
    LgReport report;
    const Status status = buildLg(grammar, tools(), request, lg, report);
    EXPECT_TRUE(status.ok()) << status.message();
    return lg;
  }

  LexiconModels models;
  RecordPtr<Names> names;
  Owned<pronunOb> predictor;
  Owned<textNormOb> normaliser;
  Owned<phoneRules> rules;
};

TEST(PhrasesToGrammar, EachLineOrPieceBetweenSemicolonsIsOneAlternative) {
  // The same string is passed to each call in turn, so the second expectation also shows that
  // earlier content is replaced, not added to.
  String grammar;
  ASSERT_TRUE(
      phrasesToGrammar("phrases-stream", "yes  \n# a comment\n\tno;maybe\r\n# ends here; this does not\n", grammar)
          .ok());
  // Of the five pieces left, blanks and the carriage return are trimmed, the comment line gives
  // nothing, and the second comment ends at its semicolon, so "this does not" counts as a phrase.
  EXPECT_EQ(grammar, "g = <s> (\n  yes |\n  no |\n  maybe |\n  this does not\n) </s>;");
  ASSERT_TRUE(phrasesToGrammar("phrases-stream", "(a | b) [c]", grammar).ok());
  EXPECT_EQ(grammar, "g = <s> (\n  (a | b) [c]\n) </s>;");  // Grammar syntax passes as it is.

  // Blanks, a comment and empty pieces between semicolons leave no alternative at all, which is an
  // error that names the source passed in.
  const Status empty = phrasesToGrammar("phrases-stream", " \t\n# nothing\n;;\r\n", grammar);
  EXPECT_EQ(empty.code(), DataFlowRC::InvalidArgument);
  EXPECT_EQ(empty.message(), "phrases-stream is empty.");
}

TEST(FixedPronunciations, SpecialWordsClassesAndAuxiliaryLabels) {
  // The brackets nest, so "<s>" stands for one to four pauses with ".any" between them. The
  // "\xCE\xB5" prefix of an auxiliary label becomes "#". One literal is broken before "d3" because
  // a hex escape takes in every hex digit that follows it, and "d" and "3" are such digits, while
  // "@" is not.
  const std::pair<const char*, const char*> cases[] = {
      {"<s>", ".pau [.any .pau [.any .pau [.any .pau]]]"},
      {"<unknown/>", ".garbage"},
      {"<no-match/>", ".nota"},
      {"~city", "~city"},
      {"\xCE\xB5@12", "#@12"},
      {"\xCE\xB5"
       "d3",
       "#d3"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(fixedPronunciation(label), expected) << label;
  // The prefix alone does not make an auxiliary label: "@" and "d" need a number after them, so
  // "@x" and a bare "d" get no fixed pronunciation, like any plain word.
  for (const char* label : {"word", "\xCE\xB5@x",
                            "\xCE\xB5"
                            "d"})
    EXPECT_FALSE(fixedPronunciation(label)) << label;
  // These labels are to be left without a pronunciation, which differs from having a fixed one:
  // "<s>" has a fixed one and so must not be counted here.
  for (const char* label : {"\xCE\xB5", "<wp>", "!0", "*0", "\xCE\xB5sub"}) EXPECT_TRUE(hasNoPronunciation(label));
  EXPECT_FALSE(hasNoPronunciation("<s>"));
}

TEST_F(Lexicon, GivesEachWayOfSayingAWordItsOwnLine) {
  // Each optional part doubles as a line with and a line without it: four lines for either
  // sentence mark, one for "ab" and two for "ca", eleven in all.
  EXPECT_THAT(lexiconOf("g = <s> (ab | ca) </s>;"),
              UnorderedElementsAre("<s> .pau", "<s> .pau .any .pau", "<s> .pau .any .pau .any .pau",
                                   "<s> .pau .any .pau .any .pau .any .pau", "</s> .pau", "</s> .pau .any .pau",
                                   "</s> .pau .any .pau .any .pau", "</s> .pau .any .pau .any .pau .any .pau", "ab a b",
                                   "ca c a", "ca c b"));
  // A class is its own pronunciation, for the search to fill in.
  EXPECT_THAT(lexiconOf("g = ab ~city;"), UnorderedElementsAre("ab a b", "~city ~city"));
}

TEST_F(Lexicon, TheSymbolsThatTellAmbiguousOutputsApartAreNoWords) {
  // Both alternatives read "a" and differ just in what they write, so each gets its own auxiliary
  // label, said as itself with "#" in front. The outputs "x" and "y" get no lines, since the
  // lexicon covers the input side.
  EXPECT_THAT(lexiconOf("g = a:x | a:y;"), UnorderedElementsAre("a a",
                                                                "\xCE\xB5"
                                                                "d1 #d1",
                                                                "\xCE\xB5"
                                                                "d2 #d2"));
}

TEST_F(Lexicon, AWordOfSeveralTokensIsSaidAsTheTokensInOrder) {
  WordPronouncer pronouncer(tools());
  String expression;
  // One way of saying "ab" times two ways of saying "ca" makes two variants, each keeping the
  // order of the tokens.
  ASSERT_TRUE(pronouncer.pronounce("ab ca", expression).ok());
  Vector<String> variants;
  ASSERT_TRUE(expandAlternatives(expression, variants).ok());
  EXPECT_THAT(variants, UnorderedElementsAre("a b c a", "a b c b"));
}

TEST_F(Lexicon, WordsWithoutPronunciationAndBadExpressionsFail) {
  WordPronouncer pronouncer(tools());
  String expression;
  const Status unknown = pronouncer.pronounce("zz", expression);
  EXPECT_EQ(unknown.code(), DataFlowRC::Failed);
  // Just the start of the message is compared, because the reason after the colon comes from the
  // layer below.
  EXPECT_THAT(std::string(unknown.message()), testing::StartsWith("Failed to find pronunciation for \"zz\": "));

  Vector<String> variants;
  // The open bracket is never closed, so the expression has no expansion.
  const Status bad = expandAlternatives("a (b", variants);
  EXPECT_EQ(bad.code(), DataFlowRC::Failed);
  EXPECT_THAT(std::string(bad.message()), testing::StartsWith("Could not expand pronunciations for \"a (b\": "));

  // The transducer and the report are shared by the three builds below. report.compiled tells a
  // failure in the grammar from one in a later step, and the transducer must stay empty whenever
  // the build fails.
  TransPtr lg;
  LgReport report;
  const Status grammar = buildLg("g = (ab;", tools(), {}, lg, report);
  EXPECT_EQ(grammar.code(), DataFlowRC::InvalidArgument);
  EXPECT_THAT(std::string(grammar.message()), testing::StartsWith("Compiling grammar: "));
  EXPECT_FALSE(report.compiled);
  EXPECT_FALSE(lg);

  // The compiler's warning stops the build as an error does.
  const Status warned = buildLg("g = .$x ab;", tools(), {}, lg, report);
  EXPECT_EQ(warned.code(), DataFlowRC::InvalidArgument);
  // The column counts from 1: "g", blank, "=", blank, and then the name at 5.
  EXPECT_EQ(warned.message(), "Compiling grammar: Suspicious name '.$x' row 1, col 5.");
  EXPECT_FALSE(report.compiled);

  // This grammar is well formed, so the failure comes from the lexicon step, after compiled has
  // been set.
  const Status word = buildLg("g = ab | zz;", tools(), {}, lg, report);
  EXPECT_THAT(std::string(word.message()), HasSubstr("\"zz\""));
  EXPECT_TRUE(report.compiled);
  EXPECT_FALSE(lg);
}

// A model whose rewrites feed themselves cannot say the word: that is its reason, not that nothing was predicted.
TEST_F(Lexicon, APronunciationThatGrowsWithoutEndIsRefusedWithItsReason) {
  PronunModel growing{.letters = "s", .phones = {".", "s"}, .letterRules = {{{.pattern = "s", .output = "s"}}}};
  // The rewrite turns one "s" into two, and both match its pattern again, so no application of it
  // is the last.
  growing.rewrites = {{{{"s"}}, {"s", "s"}}};
  const RecordPtr<g2pronunC> model = buildPronunModel(growing);
  const Owned<pronunOb> grows = pronunCreate(*model, nullptr, nullptr);
  // A copy of the fixture's tools with just the predictor exchanged; the fixture itself keeps its
  // own.
  PronunciationTools with = tools();
  with.predictor = grows.get();
  WordPronouncer pronouncer(with);
  String expression;
  const Status refused = pronouncer.pronounce("s", expression);
  EXPECT_EQ(refused.code(), DataFlowRC::Failed);
  EXPECT_EQ(refused.message(), "Failed to find pronunciation for \"s\": its pronunciation grows beyond 65535 phones");
}

// Words of letters beyond ASCII make models whose letters are whole; a word that is not UTF-8 is refused by name.
TEST(LexiconModels, TakeLettersOfSeveralBytesAndRefuseAWordThatIsNotUtf8) {
  // The accented letters take two bytes each. The second word's literal is broken before its "a",
  // which would otherwise be read as part of the hex escape.
  EXPECT_NO_THROW(buildLexiconModels({{"caf\xC3\xA9", {{"a"}}},
                                      {"\xC3\xBC\xC3\xA9"
                                       "a",
                                       {{"b"}}}}));
  // The exception is caught by hand because its message is checked too. The byte 0xFF occurs
  // nowhere in UTF-8, and the message must repeat the word with that byte unchanged.
  try {
    buildLexiconModels({{"go", {{"a"}}}, {"for\xFFward", {{"b"}}}});
    ADD_FAILURE() << "a word that is not UTF-8 was taken";
  } catch (const std::invalid_argument& refused) {
    EXPECT_STREQ(refused.what(), "The word \"for\xFFward\" is not UTF-8 text.");
  }
}

// The lexicon reader ends a word at a blank and cuts it at "(": such a word would be lost from LG, or pronounced as
// another word, so the build refuses it.
TEST_F(Lexicon, AWordThatALexiconLineCannotHoldIsRefused) {
  // The backslash makes the blank and the bracket part of the word. Cut short, "ab ca" would read
  // as the word "ab" and "a(b" as the word "a", which are both in the model, so nothing later
  // would notice the mix-up.
  for (const auto& [grammar, word] : {std::pair{"g = ab\\ ca | a;", "ab ca"}, {"g = a\\(b | a;", "a(b"}}) {
    SCOPED_TRACE(grammar);
    TransPtr lg;
    LgReport report;
    const Status status = buildLg(grammar, tools(), {}, lg, report);
    EXPECT_EQ(status.code(), DataFlowRC::Failed);
    EXPECT_THAT(std::string(status.message()),
                HasSubstr(std::string("\"") + word + "\" cannot be given a lexicon line"));
    EXPECT_FALSE(lg);
  }
  // A leading "#" is refused as well, while the "~" of a class passes.
  EXPECT_FALSE(fitsLexiconLine("#ab"));
  EXPECT_TRUE(fitsLexiconLine("~city"));
}

// The words that LG gives a phone string, among the paths of at most a few labels; auxiliary symbols, which the
// search reads as empty, and pauses between words are passed over.
std::set<std::pair<std::string, std::string>> wordsOfPhones(const zarn_trans& lg) {
  std::set<std::pair<std::string, std::string>> pairs;
  for (const auto& [pair, cost] : listPaths(lg, {.maxWords = 10})) {
    std::string phones;
    for (std::string_view rest = pair.first; !rest.empty();) {
      const std::string_view label = takeWord(rest, " ");
      // Without this, the same phones would count as different strings according to the auxiliary
      // symbols among them: "a #d1" and "a" both have to come out as "a".
      if (label.starts_with('#') || label == "." || label.starts_with("\xCE\xB5")) continue;
      phones += (phones.empty() ? "" : " ") + std::string(label);
    }
    // A path that writes "<wp>" is dropped whole. The set then folds together paths that differ in
    // passed-over labels alone.
    if (pair.second.find("<wp>") == std::string::npos) pairs.emplace(phones, pair.second);
  }
  return pairs;
}

TEST_F(Lexicon, LgMapsEachPronunciationToItsWord) {
  using Pairs = std::set<std::pair<std::string, std::string>>;
  // Both ways of saying "ca" lead to the one word.
  EXPECT_EQ(wordsOfPhones(*lgOf("g = ab | ca;")), (Pairs{{"a b", "ab"}, {"c a", "ca"}, {"c b", "ca"}}));
  EXPECT_EQ(wordsOfPhones(*lgOf("g = a:x | a:y;")), (Pairs{{"a", "x"}, {"a", "y"}}));
  // Homophones stay apart.
  EXPECT_EQ(wordsOfPhones(*lgOf("g = x | y ab;")), (Pairs{{"b", "x"}, {"b a b", "y ab"}}));
  // The input side alone, when S carries the meaning.
  EXPECT_EQ(wordsOfPhones(*lgOf("g = a:x | a:y;", {.separateSemantics = true})), (Pairs{{"a", "a"}}));
}

// OpenFst composes a phone string, with any auxiliary symbols between its phones, with LG, read as AT&T text.
TEST_F(Lexicon, OpenFstFindsTheSameWordsForAPhoneString) {
  const TransPtr lg = lgOf("g = (ab | ca) [x];");
  zarn_symtab* phones = zarn_input_symbols(*lg);
  // Builds an acceptor for the phone string, composes it with LG by the OpenFst tools, and reads
  // back the word strings that remain.
  const auto wordsFor = [&](const std::vector<std::string>& string) {
    // LG's own input symbols serve both sides, because the labels are compared by number once the
    // machines are in OpenFst's form.
    RcPtr<dynatrans> accept = zarn_dynatrans_new(phones, phones);
    for (uint32_t i = 0; i < string.size(); ++i) {
      zarn_add_arc(*accept, i, i + 1, string[i].c_str(), string[i].c_str(), 0);
    }
    zarn_add_final(*accept, static_cast<uint32_t>(string.size()));
    // Each auxiliary symbol and the pause loop on every state, the last one included, so LG may
    // read them before, between and after the phones without using up a phone.
    phones->forEach([&](uint32_t, const char* text) {
      const std::string_view label = text;
      if (label.starts_with('#') || label == ".") {
        for (uint32_t i = 0; i <= string.size(); ++i) zarn_add_arc(*accept, i, i, text, text, 0);
      }
      return false;
    });
    TempDir dir;
    const std::string a = compileFst(dir, "phones", *accept);
    const std::string b = compileFst(dir, "lg", *lg);
    // fstcompose needs one of its operands sorted on the labels to be matched, here LG on its
    // input side.
    runTool("fstarcsort --sort_type=ilabel " + b + " " + dir / "sorted.fst");
    // Projecting to the output and removing epsilons leaves words alone, so both sides of the text
    // read back use LG's output symbols.
    const std::string text = runTool("fstcompose " + a + " " + dir / "sorted.fst" +
                                     " | fstproject --project_type=output | fstrmepsilon | fstprint");
    const RcPtr<dynatrans> words = readNumericAtt(text, zarn_output_symbols(*lg), zarn_output_symbols(*lg));
    std::set<std::string> found;
    for (const auto& [pair, cost] : listPaths(*words, {.maxWords = 4, .sides = PathSides::OutputOnly})) {
      found.insert(pair.first);
    }
    return found;
  };
  EXPECT_THAT(wordsFor({"a", "b"}), ElementsAre("ab"));
  // "c b" is the second way of saying "ca" and the last "b" is "x". In the next case just "x"
  // could follow "ca", so the final "a" has no match.
  EXPECT_THAT(wordsFor({"c", "b", "b"}), ElementsAre("ca x"));
  EXPECT_THAT(wordsFor({"c", "b", "a"}), testing::IsEmpty());
}

TEST_F(Lexicon, AGrammarOfClassesGivesAClassTransducerAndHcItsPhones) {
  TransPtr lg;
  LgReport report;
  ASSERT_TRUE(buildLg("g = ab ~city;", tools(), {}, lg, report).ok());
  EXPECT_TRUE(report.hasClasses);
  EXPECT_TRUE(zarn_is_classtrans2(lg.get()));

  TransPtr hc;
  ASSERT_TRUE(buildHc(*names, *lg, 0, 24, hc).ok());
  // HC must write with the very table that LG reads with, not an equal copy, so that label numbers
  // agree when the two are joined.
  EXPECT_EQ(zarn_output_symbols(*hc), zarn_input_symbols(*lg));
}

TEST_F(Lexicon, AMachineOfOneStateGetsAnArcToAFinalState) {
  // The one state is both start and final, so the machine has no arc at all until finishTransducer
  // gives it one.
  TransPtr one = zarn_dynatrans_new();
  zarn_add_final(*one, 0);
  ASSERT_TRUE(finishTransducer(one, true, 24).ok());
  EXPECT_EQ(zarn_num_states(*one), 2U);
  EXPECT_EQ(listPaths(*one).size(), 1U);  // The empty path, still.
}

TEST_F(Lexicon, TheSemanticTransducerKeepsTheOutputs) {
  TransPtr s;
  ASSERT_TRUE(compileSemantic("g = a:x | a:y;", 24, s).ok());
  // Two labels a side are enough to see a word with and without "<wp>" before it, and "<wp>" must
  // appear on the output side too.
  PathList paths = listPaths(*s, {.maxWords = 2});
  EXPECT_TRUE(paths.contains({"a", "x"}));
  EXPECT_TRUE(paths.contains({"a", "y"}));
  EXPECT_TRUE(paths.contains({"<wp> a", "<wp> x"}));
}

}  // namespace
}  // namespace vrn::test
