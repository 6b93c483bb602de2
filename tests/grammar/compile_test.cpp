/*
 * Compiles short grammars and pronunciations and compares the graphs, attributes and errors that
 * come out with what was written down for them. A compilation answers a result, which `recorded`
 * turns into a pointer that is null on failure, with the code and text left in a grammarError; so
 * the tests look at the pointer first and the error after it. Graphs are mostly compared through
 * their labels, joined into one string. The later tests add phone names and a lexicon to the
 * grammar, up to a whole search, and the last one covers the UTF-8 functions on their own.
 */
#include <gmock/gmock.h>

#include <random>

#include "core/util/utf8.h"
#include "grammar/compile/characters.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// A count of 0 gives an empty string, as the count is tested before it is lowered.
std::string repeated(const std::string& text, size_t count) {
  std::string all;
  while (count-- != 0) all += text;
  return all;
}

// Labels come in the order of the nodes, each closed by a semicolon, and other nodes are passed
// over. An empty label still shows, as a semicolon by itself: ";w;" is an empty label and then
// "w".
std::string labelsOf(const grammarGraph& graph) {
  std::string text;
  for (const grammarNode& node : graph.nodes) {
    if (node.isLabel()) text += std::string(graph.textOf(node)) + ";";
  }
  return text;
}

TEST(GrammarCompile, ReadsWordsAsTheyAreWritten) {
  // A backslash keeps the next character in the word and stays in the label itself. An argument
  // after a variable replaces those of its words: with d = one | two%y, `$d%x` gives one%x and
  // two%x, `$d%` gives one%% and two%%, and a plain `$d` leaves two%y alone. Empty alternatives
  // and empty parentheses add no label.
  const std::pair<const char*, const char*> cases[] = {
      {"g = a b | c;", "a;b;c;"},
      {"$g=t_( a\\ b c\\|d e\\;;", "t_(;a\\ b;c\\|d;e\\;;"},
      {"g = (a\tb\nc);", "a;b;c;"},
      {"g = | a || b |;", "a;b;"},
      {"d = one | two%y; g = $d%x $d% $d;", "one%x;two%x;one%%;two%%;one;two%y;"},
      {"g = caf\xC3\xA9 () x;", "caf\xC3\xA9;x;"},
  };
  for (const auto& [text, labels] : cases) {
    grammarError error;
    const auto graph = recorded(grammarCompile(text), error);
    ASSERT_TRUE(graph) << text << ": " << error.text.c_str();
    EXPECT_EQ(labelsOf(*graph), labels);
  }
  // The second "a" shares the text of the first, so the pool has three strings in 6 bytes. The
  // length is given because the text has zero bytes inside.
  EXPECT_EQ(grammarCompile("g = a b a;").valueOr(nullptr)->pool.bytes(), std::string_view("g\0a\0b\0", 6));
  const auto kept = grammarCompile("d = a; e = $d b; g = $e;", InstancePaths::Keep, nullptr, nullptr).valueOr(nullptr);
  // When kept, the path follows the word from the innermost rule outwards: "a" came through d and
  // then e. The top rule g is not listed.
  EXPECT_EQ(labelsOf(*kept), "a,d,e;b,e;");
}

TEST(GrammarCompile, TheMostSpecificAttributeWins) {
  Owned<widorderList> words;
  phonologyList phonology;
  grammarError error;
  const auto graph = recorded(
      grammarCompile("d = one | two; e = $d three; g = $e one;"
                     "prior: $e 1; prior: $d 2.9; paramA: $g/$e/two -3; garbage: $g 500; acousticmodel : one 1;"
                     "widorder: a  \\b c; phonology: r1/r2 opt; phonology: r3 rew;",
                     InstancePaths::Strip, &words, &phonology),
      error);
  ASSERT_TRUE(graph) << error.text.c_str();
  // The nodes are one, two, three and the last one. The first three get 1 from $e; $d then gives
  // its two words 2.9, cut to 2, and the full path gives "two" its -3, which paramA stores as a
  // prior too. The last "one" lies outside $e and keeps 0. The acoustic model is set by word, so
  // it reaches both places of "one".
  std::vector<std::array<int, 3>> values;
  for (const grammarNode& node : graph->nodes) values.push_back({node.prior, node.garbage, node.net});
  EXPECT_EQ(values, (decltype(values){{2, 500, 1}, {-3, 500, 0}, {1, 500, 0}, {0, 500, 1}}));
  // One letter and one more byte make each word 2 long. The double space adds no empty word, and
  // the backslash before b is dropped.
  EXPECT_THAT(words->wordOffset, ElementsAre(0, 2, 4));
  EXPECT_EQ(words->word(1), "b");
  ASSERT_EQ(phonology.size(), 2u);
  EXPECT_EQ(phonology[0].ruleName, "r1/r2");
  EXPECT_EQ(phonology[0].kind, PhonologyMode::Optional);
  EXPECT_EQ(phonology[1].kind, PhonologyMode::Rewrite);
}

TEST(GrammarCompile, SaysWhatIsWrong) {
  // Many messages end with the rest of the text from the place of the error, so these cases also
  // pin where reading stopped. The value 32768 is one more than a signed 16-bit number holds.
  const std::pair<std::string, std::string> cases[] = {
      {"", "Failed to compile grammar"},
      {"prior: $g 5;", "Failed to compile grammar"},
      {"g = a, b;", "Commas are not allowed in grammar definitions"},
      {"g = a", "No ending \";\""},
      {"g h = a;", "Did not expect \"h\" at \"h = a;\""},
      {"g = a;g = b;", "Redefinition of variable \"g\" at g = b;"},
      {"g = $h;", "Undefined variable: $h"},
      {"g = ;", "Empty statement"},
      {"g = [a] {b};", "Empty statement"},
      {"g = (a | b;", "No matching \")\" in: a | b"},
      {"g = x|(a|b);", "No matching \")\" in: a"},
      {"g = (a)(b);", "No matching \")\" in: a)(b)"},
      {"g = {;", "No matching \"}\" in: "},
      {"g = a\xC3(;", "Utf8 decode error: \xC3(;"},
      {"g = a; size: a 1;", "Invalid attribute name at \"size: a 1;\""},
      {"g = a; prior x: a 1;", "Did not expect \"x\" at \"x: a 1;\""},
      {"g = a;prior: a", "utf8_getNextAttribute state 3 prior: a"},
      {"g = a; prior: a 1", "No ending \";\""},
      {"g = a; prior: a; durW: a 1;", "Invalid attribute value at \"; durW: a 1;\""},
      {"g = a; prior: a 5 ;", "Invalid attribute value at \"5 ;\""},
      {"g = a; prior: a 32768;", "Invalid attribute value at \"32768;\""},
      {"g = a; acousticmodel: a 1.5;", "Invalid attribute value at \"1.5;\""},
      {"g = a; prior: a 5; prior: a 6;", "Instance spec 'a' doesn't match anything"},
      {"g = a; widorder: a; widorder: a;", "widorder can only be specified once in a grammar"},
  };
  for (const auto& [text, message] : cases) {
    grammarError error;
    Owned<widorderList> words;
    EXPECT_FALSE(recorded(grammarCompile(text, InstancePaths::Strip, &words, nullptr), error)) << text;
    // Compares the end alone, so the message may have something before it.
    EXPECT_THAT(error.text.c_str(), testing::EndsWith(message));
    // A failed compilation hands out no word order, even in the last case, where the first
    // widorder was well formed before the second was refused.
    EXPECT_FALSE(words);
  }
}

TEST(GrammarCompile, HostileTextGivesACode) {
  std::string doubling = "d0 = a;";
  // Each rule names the one before it twice, so d1 stands for 2 words, d2 for 4 and d64 for 2 to
  // the power of 64. The text is short, and the limit has to act on what it expands to.
  for (int i = 0; i < 64; ++i) doubling += format("d%d = $d%d $d%d;", i + 1, i, i);
  // Deep nesting is no error in itself: 50000 closed parentheses compile, which a reader that
  // recursed for each could fail by running out of stack.
  const std::pair<std::string, GrammarErrorCode> cases[] = {
      {"g = " + repeated("(", 50000) + "a" + repeated(")", 50000) + ";", GRM_OK},
      {"g = " + repeated("<[", 50000) + ";", GRM_E_SYNTAX},
      {"g = a; prior: a " + repeated("9", 5000) + ";", GRM_E_SYNTAX},
      {"g = a; widorder: " + repeated("a ", 20000) + ";", GRM_E_SYNTAX},
      {"g = <" + repeated("a | ", 20000) + ">;", GRM_E_SEARCH_SIZE},
      {"g = b " + repeated("[a] ", 20000) + ";", GRM_E_SEARCH_SIZE},
      {doubling, GRM_E_SEARCH_SIZE},
  };
  for (const auto& [text, code] : cases) {
    grammarError error;
    // A graph comes back exactly when the code is GRM_OK, so a search that grew too large gives no
    // partial graph.
    EXPECT_EQ(recorded(grammarCompile(text), error) != nullptr, code == GRM_OK);
    EXPECT_EQ(error.code, code) << error.text.c_str();
  }
}

TEST(GrammarCompile, DamagedTextGivesASearchOrACode) {
  const auto names = makeNames({"a", "b"});
  const std::array<const Names*, 1> sets{names.get()};
  constexpr std::string_view kNoise = "()[]<>{}|\\;:=$%/, ab9\xC3";
  // The fixed seed gives the same damage in every run, so a failing text can be made again.
  std::mt19937 random(3);
  for (int round = 0; round < 4000; ++round) {
    std::string texts[] = {"d = a | <b>; g = [$d%x] a {b}; prior: $d -5;", "a,30,90 [b] (a | <b>)"};
    // Even rounds damage the grammar and odd rounds the pronunciation of "a", while the other text
    // stays whole.
    std::string& text = texts[round % 2];
    for (int edit = 0; edit <= round % 3; ++edit) text[random() % text.size()] = kNoise[random() % kNoise.size()];
    // Shortening comes after the edits because it can leave the text empty, and the edits take a
    // remainder by its size.
    if (round % 7 == 0) text.resize(random() % text.size());
    grammarError error;
    const auto model = compileSearch(texts[0], {{"a", texts[1]}, {"b", "b"}}, sets, error);
    ASSERT_TRUE(model ? searchfCIsValid(*model) : error.code != GRM_OK) << text;
  }
}

TEST(Pronunciation, TakesDurationsFromLabelsAndRefusesWhatItCannotSay) {
  const auto names = makeNames({"a", "{"});
  grammarError error;
  // The brace is a phone here, since the names hold it, and the word goes into the graph as one
  // label without being read as a grammar.
  const auto graph = recorded(grammarCompileDefinition("a,3,10 [{]", "<s> | x", *names, 2), error);
  ASSERT_TRUE(graph) << error.text.c_str();
  ASSERT_EQ(graph->nodeCount(), 4u);  // One "a" goes on, and one ends the word.
  EXPECT_EQ(graph->nodes[0].attributes(), (NodeAttributes{.minDur = 3, .maxDur = 10}));
  // A phone written without durations gets 20 and 200.
  EXPECT_EQ(graph->nodes[1].attributes(), (NodeAttributes{.minDur = 20, .maxDur = 200}));
  EXPECT_EQ(graph->nodes[0].net, 2);
  EXPECT_EQ(labelsOf(*graph), "<s> | x;");

  // Durations come as a pair, with the longest not below the shortest and neither negative nor
  // above 65535. What breaks this is reported as an unknown token, with the label whole.
  for (const char* label : {"q", "a,3,0", "a,3", "a,-1,5", "a,1,65536", "a,99999999999999999999,5"}) {
    EXPECT_FALSE(recorded(grammarCompileDefinition(label, "w", *names, 0), error));
    EXPECT_EQ(error.text.c_str(), std::string("Unknown token: ") + label);
  }
  EXPECT_FALSE(recorded(grammarCompileDefinition(" [] ", "w", *names, 0), error));
  EXPECT_STREQ(error.text.c_str(), "No pronun: w");
}

TEST(Substitution, SharesLabelsAndCommonBeginnings) {
  const auto names = makeNames({"a", "b", "c"});
  const std::array<const Names*, 1> sets{names.get()};
  const std::vector<Pronounced> lexicon{{"s", "c"}, {"x", "a b a"}, {"y", "a b c"}};
  grammarError error;
  const auto graph = phoneNetwork("g = s% (x%w | y%w);", lexicon, sets, error);
  EXPECT_EQ(labelsOf(*graph), ";w;");
  // Two labels, as both words end in the same "w", and five phones: "c" for s, then "a b" shared
  // by x and y, then "a" or "c". Unshared, there would be seven phones.
  EXPECT_EQ(graph->nodeCount(), 5u + 2);

  const auto wordFirst = phoneNetwork("g = x%w;", lexicon, sets, error, {.useArguments = false, .wordFirst = true});
  // With useArguments off the label stays "x%w", where the graph above had just "w".
  EXPECT_EQ(labelsOf(*wordFirst), "x%w;");
  EXPECT_THAT(wordFirst->nodes[0].succ, ElementsAre(1, 3));

  // There is one set of names, with index 0, so a word sent to acoustic model 1 finds no phones
  // there.
  EXPECT_FALSE(phoneNetwork("g = x%w; acousticmodel: x 1;", lexicon, sets, error));
  EXPECT_STREQ(error.text.c_str(), "Unknown token: x%w");
}

TEST(GrammarText, EncodesAndComparesCharacters) {
  struct Case {
    uint32_t codePoint;
    std::string bytes;
  };
  // One case for each length from one byte to four, then the edges: 0x1FFFFF is the last value
  // that fits the 21 bits of four bytes, and the next one gives nothing.
  for (const Case& c : {Case{0x41, "A"}, Case{0xE9, "\xC3\xA9"}, Case{0x20AC, "\xE2\x82\xAC"},
                        Case{0x1F600, "\xF0\x9F\x98\x80"}, Case{0x1FFFFF, "\xF7\xBF\xBF\xBF"}, Case{0x200000, ""}}) {
    char buffer[kMaxUtf8Length] = {};
    const size_t length = utf8_encodeChar(c.codePoint, buffer);
    EXPECT_EQ(std::string(buffer, length), c.bytes) << c.codePoint;
  }
  char small[1] = {};
  // Two bytes do not fit into one, and the answer is 0 instead of part of a character.
  EXPECT_EQ(utf8_encodeChar(0xE9, small), 0U);

  struct Pair {
    std::string a, b;
    bool equal;
  };
  // Characters are compared, not bytes: C1 81 decodes to 1 * 64 + 1 = 0x41, which equals "A". Text
  // that cannot be decoded is equal to nothing, not even to itself.
  for (const Pair& p : {Pair{"", "", true}, Pair{"caf\xC3\xA9", "caf\xC3\xA9", true},
                        Pair{"caf\xC3\xA9", "caf\xC3\xA8", false}, Pair{"ab", "abc", false}, Pair{"abc", "ab", false},
                        Pair{"\xC1\x81", "A", true}, Pair{"a\xFF", "a\xFF", false}}) {
    EXPECT_EQ(utf8_equal(p.a, p.b), p.equal) << p.a << " / " << p.b;
  }
}
}  // namespace
}  // namespace vrn::test
