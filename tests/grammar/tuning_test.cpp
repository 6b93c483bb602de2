// Tuning values from vowel counts and from a network of words, and word ids.
#include <gmock/gmock.h>

#include "grammar/compile/widorder.h"
#include "grammar/spotter/vowel_stats.h"
#include "grammar/spotter/word_params.h"
#include "support/expander.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

TEST(VowelStats, TablesAreWholeAndInOrder) {
  const std::span table = vowelParamTable();
  EXPECT_EQ(table.size(), 80u);
  EXPECT_EQ(vowelPhoneList().size(), 113u);
  EXPECT_EQ(std::ranges::count(table, 0, &VowelParams::variant), 17);
  for (size_t i = 1; i < table.size(); ++i) {
    const bool goesOn = table[i].perHour > table[i - 1].perHour && table[i].hundredths < table[i - 1].hundredths;
    EXPECT_TRUE(table[i].vowels == table[i - 1].vowels ? goesOn : table[i].vowels == table[i - 1].vowels + 1) << i;
  }
}

TEST(VowelStats, ChoosesTheRowOfEachGroup) {
  const auto names = makeNames({"a", "e1", "k", "2", "22"});
  const std::array<const Names*, 1> sets{names.get()};
  const std::string marked = "g = X; prior: $g -15; garbage: $g -1;";
  const std::string twoGroups = "g = X | Y; prior: $g 5; garbage: X -1; garbage: Y -2;";
  const struct {
    std::string grammar;
    const char* phones;
    uint16_t selector;
    std::set<int> durW;
  } cases[] = {
      {marked, "a e1 k 22 2", 0, {644}},
      {marked, "k", 0, {66}},
      {marked, "a a a a a a a a a a a a a a a a a a a a", 0, {86}},
      {marked, "a a (a | k)", 0, {644}},      // 2.5 rounds up.
      {marked, "(a k | e1 22) a", 0, {553}},  // (1 + 2 + 1) / 2.
      {marked, "a a a <k> a", 0, {66}},       // No exit is counted.
      {marked, "k a", 45, {60}},
      {marked, "k a", 1, {27}},
      {twoGroups, "k a", 0, {66, 553}},
      {twoGroups, "k a", 22, {107, 553}},
      {"g = X; prior: $g 5; garbage: $g -32768;", "k a", 65535, {66}},
      {"g = X | Y; prior: $g 5; garbage: X -1;", "a", 0, {0}},
      {"g = X; prior: $g 6; garbage: $g -1;", "a", 0, {0}},
  };
  for (const auto& [grammar, phones, selector, expected] : cases) {
    grammarError error;
    const auto graph = phoneNetwork(grammar, {{"X", phones}, {"Y", "e1 a"}}, sets, error);
    ASSERT_TRUE(graph) << error.text.c_str();
    graphVowelStats(*graph, sets, selector);
    std::set<int> durW;
    for (const grammarNode& node : graph->nodes) {
      if (node.isPhone()) durW.insert(node.durW);
      if (node.durW == 644) {
        EXPECT_EQ(std::pair(+node.prior, +node.garbage), std::pair(-360, 500));
      }
    }
    EXPECT_EQ(durW, expected) << grammar << phones << selector;
    EXPECT_FALSE(isVowelPhone(*graph, {}, 0));
  }
}

// A path shows each state as the sum of its values, which is 0 at first, and this gives each that of its word.
Sentences withSums(const Sentences& paths, const std::map<char, char>& sumOfWord) {
  Sentences result;
  for (std::string path : paths) {
    for (size_t at; (at = path.find('0')) != path.npos;) path[at] = sumOfWord.at(path[path.find_first_of("XYZ", at)]);
    result.insert(path);
  }
  return result;
}

TEST(WordParams, ReachEveryStateOfTheirWord) {
  constexpr size_t kLongest = 14;
  const auto names = makeNames({"a", "b"});
  const std::array<const Names*, 1> sets{names.get()};
  const std::vector<Expression> words{{"X", {"X"}}, {"Y", {"Y"}}, {"Z", {"Z"}}};
  const char* const pronunciations[] = {"a b", "a b a", "<a> b", "<a> <b> b", "a <b> a a", "a [b] a", "b", "<a> a"};
  const auto statesFor = [&](const std::string& grammar, const std::vector<Pronounced>& lexicon) {
    grammarError error;
    auto graph = phoneNetwork(grammar, lexicon, sets, error);
    graphMinimize(*graph);
    EXPECT_TRUE(recorded(graphExpandToStates(*graph, sets, ChainEnds::Split, 320), error));
    graphAddSkipArcs(*graph, sets, true);
    return graph;
  };
  const auto paths = [&](const grammarGraph& graph) {
    EXPECT_TRUE(arcsAreConsistent(graph));
    return sentencesOf(graph, kLongest, [&](const grammarNode& node) {
      std::string text = std::to_string(node.prior + node.garbage + node.durW);
      for (const uint32_t to : node.succ) {
        if (to != GRM_EXIT && graph.nodes[to].isPhone()) text += namesPhoneName(*names, graph.nodes[to].name);
      }
      const auto label = graph.firstLabelAfter(static_cast<uint32_t>(&node - graph.nodes.data()));
      return label ? text.append(graph.textOf(graph.nodes[*label])) : text;
    });
  };

  std::mt19937 random(3);
  for (int round = 0; round < 150; ++round) {
    const Expression expression = randomExpression(random, words, 2, 1, true);
    if (expression.sentences.contains("")) continue;
    std::vector<Pronounced> lexicon;
    for (const Expression& word : words) lexicon.push_back({word.text, pronunciations[random() % 8]});
    const std::string plain = "g = " + expression.text + ";";
    std::string tuned = plain;
    if (plain.find('X') != plain.npos) tuned += "prior: X 1;";
    if (plain.find('Y') != plain.npos) tuned += "garbage: Y 2; durW: Y 4;";
    if (plain.find('Z') != plain.npos) tuned += "prior: Z 3;";

    const auto graph = statesFor(plain, lexicon);
    const Sentences expected = withSums(paths(*graph), {{'X', '1'}, {'Y', '6'}, {'Z', '3'}});
    graphApplyWordParams(*graph, *grammarCompile(tuned).valueOr(nullptr));
    ASSERT_EQ(paths(*graph), expected) << tuned;
  }

  // Two words that share a loop of two states.
  grammarGraph loop;
  for (int i = 0; i < 4; ++i) loop.addNode({});
  const std::pair<uint32_t, uint32_t> arcs[] = {{GRM_ENTRY, 0}, {0, 1},        {1, 0},       {1, 2},
                                                {1, 3},         {2, GRM_EXIT}, {3, GRM_EXIT}};
  for (const auto& [from, to] : arcs) graphAddLink(loop, from, to);
  graphAddLink(loop, 2, loop.addLabel("X"), LinkSides::Successor);
  graphAddLink(loop, 3, loop.addLabel("Y"), LinkSides::Successor);
  const Sentences before = paths(loop);
  graphTagWords(loop);
  EXPECT_EQ(loop.nodeCount(), 8u);
  EXPECT_EQ(paths(loop), before);

  grammarGraph empty;
  graphApplyWordParams(empty, *grammarCompile("g = X;").valueOr(nullptr));
  EXPECT_EQ(empty.nodeCount(), 0u);
}

RecordPtr<widorderParser> parserFor(const std::string& statement, grammarError& error) {
  constexpr std::string_view kLabels[] = {"yes%w1", "no%%w2", "stop", "yeah%w1"};
  Owned<widorderList> list;
  EXPECT_TRUE(grammarCompile("g = a;" + statement, InstancePaths::Strip, &list, nullptr).valueOr(nullptr));
  return recorded(widorderBuildParser(kLabels, std::move(list)), error);
}

TEST(Widorder, MapsWordsToTheirPlaceInTheList) {
  grammarError error;
  const auto built = parserFor("widorder: stop w2 w1;", error);
  ASSERT_TRUE(built) << error.text.c_str();
  const auto parser = cloneRecord(*built);
  EXPECT_THAT(widorderMapWords(*parser, std::vector<uint16_t>{0, 1, 2, 3, 4}), ElementsAre(2, 1, 0, 2, kNoWid));

  seglist words;
  words.totalScore = 70;
  words.confidence = 9;
  words.segments = {{.begin = 3, .end = 8, .score = 50, .id = 1, .label = "no"}, {.id = 4, .label = "stray"}};
  const auto mapped = widorderMapSeglist(*parser, words);
  EXPECT_THAT(mapped->segments,
              ElementsAre(testing::FieldsAre(3, 8, 50, 1, 0, "w2"), testing::FieldsAre(0, 0, 0, kNoWid, 0, "")));
  EXPECT_EQ(mapped->totalScore, 70);
  EXPECT_EQ(mapped->confidence, 0);

  parser->widOffset[1] = parser->textSize;
  EXPECT_EQ(widorderMapSeglist(*parser, words)->firstLabel(), "");
}

TEST(Widorder, ListAndWordsMustAgree) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Word mismatch: No parser data structure given"},
      {"widorder: w1 stop;", "Word mismatch: Right side word id 'w2' is not specified in widorder"},
      {"widorder: w1 go w2 stop;", "Word mismatch: Right side word id 'go' is not used in grammar"},
      {"widorder: w1 w2 stop w1;", "Word mismatch: Right side word id 'w1' is not used in grammar"},
  };
  for (const auto& [statement, message] : cases) {
    grammarError error;
    EXPECT_FALSE(parserFor(statement, error));
    EXPECT_STREQ(error.text.c_str(), message);
  }
}

}  // namespace
}  // namespace vrn::test
