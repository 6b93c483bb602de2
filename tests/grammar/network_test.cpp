#include <gmock/gmock.h>

#include "grammar/network/merge.h"
#include "grammar/network/node_classes.h"
#include "grammar/network/order.h"
#include "grammar/network/splice.h"
#include "grammar/network/stored_graph.h"
#include "support/expander.h"
#include "support/grammars.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

Owned<grammarGraph> words(const std::string& expression) { return grammarCompile("g = " + expression + ";", nullptr); }

// The same as phones, whose names can still be read as texts.
Owned<grammarGraph> phones(const std::string& expression) {
  auto graph = words(expression);
  for (grammarNode& node : graph->nodes) node.flags = GRM_NODE_PHONE;
  return graph;
}

// Each node, with its successors.
std::string describe(const grammarGraph& graph) {
  EXPECT_TRUE(arcsAreConsistent(graph));
  std::string text;
  for (const grammarNode& node : graph.nodes) {
    text += (text.empty() ? "" : " ") + std::string(node.isEntry() ? "^" : "") + std::string(graph.textOf(node));
    for (const uint32_t to : node.succ) text += to == GRM_EXIT ? "$" : std::to_string(to);
  }
  return text;
}

TEST(Network, ReplacesAndRemovesNodes) {
  const auto graph = words("a <b> a");
  EXPECT_EQ(graphReplaceNode(*graph, 3, words("x")), -1);
  EXPECT_EQ(graphReplaceNode(*graph, 1, words("x y")), 2);
  EXPECT_EQ(describe(*graph), "^a1 x2 y13 a$");
  graphRemoveNode(*graph, 0);
  EXPECT_EQ(describe(*graph), "^x1 y02 a$");
  graphMakeOptional(*graph);
  EXPECT_EQ(describe(*graph), "^x1 y02 a$ ^$");
  EXPECT_EQ(graphCopy(*graph)->name(), "g");
}

TEST(Network, OrdersLoopHeadsFirstAndTheRestInSweeps) {
  const auto graph = words("a <b c> d");
  graphOrderNodes(*graph, OrderMode::ToLastPhoneOrLabel);
  EXPECT_EQ(describe(*graph), "b2 ^a0 c03 d$");

  const auto shuffled = words("a b c | d");
  graphPermuteNodes(*shuffled, std::array{1u, 0u});
  graphOrderNodes(*shuffled, OrderMode::ToLastPhoneOrLabel);
  EXPECT_EQ(describe(*shuffled), "^a2 ^d$ b3 c$");
}

TEST(Network, MergesSiblingsWithTheirEqualNeighbours) {
  const auto back = phones("a b c | a b d");
  EXPECT_FALSE(graphMergeNodesAhead(*back, 1, 4));
  EXPECT_TRUE(graphMergeNodesBack(*back, 1, 4));
  EXPECT_EQ(describe(*back), "^a1 b23 c$ d$");

  const auto ahead = phones("a <b> c | d <b> c");
  EXPECT_TRUE(graphMergeNodesAhead(*ahead, 1, 4));
  EXPECT_EQ(describe(*ahead), "^a1 b12 c$ ^d1");

  const auto listed = phones("s (a b | a c) t");
  ArcList workList{0, 5};
  graphMergeSuccessorsOf(*listed, workList);
  EXPECT_EQ(describe(*listed), "^s1 a23 b4 c4 t$");
  EXPECT_THAT(workList, ElementsAre(1, 4));
}

// The first "a" has one successor too many until its two have been merged, which is after its own turn.
TEST(Network, APhoneAbsorbsAnEarlierOneThatHasBecomeEqualToIt) {
  const auto graph = phones("x a (b | b) | y a b");
  graphMergePhones(*graph, PhoneMerge::Ahead);
  EXPECT_EQ(describe(*graph), "^x3 b$ ^y3 a1");
}

TEST(Network, SurvivesItsStoredFormAndRefusesADamagedOne) {
  const auto graph = words("a <b> [c]");
  const auto record = graphToRecord(*graph);
  EXPECT_EQ(record->nodes[2].succ[0], 3u);
  EXPECT_EQ(describe(*graphFromRecord(*record)), describe(*graph));
  record->nodes[2].succ[0] = 4;
  EXPECT_FALSE(graphFromRecord(*record));
}

TEST(NodeSet, WalksItsMembersInHashOrder) {
  nodeSet set;
  for (const uint32_t node : {0, 1, 2, 3}) EXPECT_TRUE(set.add(node));
  EXPECT_THAT(set.members(), ElementsAre(0, 3, 2, 1));
  EXPECT_FALSE(set.add(3));
  EXPECT_EQ(set.bucketCount(), 8u);
  EXPECT_TRUE(set.remove(3));
  EXPECT_FALSE(set.remove(3));
  EXPECT_EQ(set.memberSum(), 3u);

  set = {};
  Vector<uint32_t> added;
  std::mt19937 random(4);
  while (added.size() < 70) {
    set.add(added.emplace_back(random()));
    ASSERT_EQ(inSetOrder(added), set.members());
  }
}

// This order numbers the states of stored searches, so a faster merge must still give it.
TEST(Minimize, NumbersTheMergedNodesInTableOrder) {
  const auto graph = words("(a b c a | a c c a | b b c a | c a b | c b a b) <a | b c>");
  ASSERT_TRUE(graphMergeForward(*graph));
  EXPECT_EQ(describe(*graph),
            "^b3 ^a1415 ^c45 b6 a13 b7 c8 a9 a1011 b1011 a1011$ b12 c1011$ b1011 b17 c16 c18 c19 a1011 a1011");
  graphMergeBackward(*graph);
  EXPECT_EQ(describe(*graph), "a012$ c012$ b012 a012 c11 ^a46 b11 ^b6 a2 ^c810 b8 c3 b1");
}

TEST(Minimize, AddsUpWeightsAndNeverGrowsANetwork) {
  const auto graph = words("a c | a d | b c | b d");
  for (grammarNode& node : graph->nodes) node.weight = {1, 0, 0};
  graphMinimize(*graph);
  ASSERT_EQ(graph->nodeCount(), 4u);
  for (const grammarNode& node : graph->nodes) EXPECT_EQ(node.weight[0], 2);

  // The deterministic form must remember the last words: 2^n nodes.
  for (const int remembered : {6, 40}) {
    std::string text = "{a | b} a";
    for (int i = 0; i < remembered; ++i) text += " (a | b)";
    const auto hard = words(text);
    const std::string before = describe(*hard);
    graphMinimize(*hard);
    EXPECT_EQ(describe(*hard), before);
  }
}

}  // namespace
}  // namespace vrn::test
