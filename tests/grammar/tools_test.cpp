// Combining, comparing and tidying networks.
#include <gmock/gmock.h>

#include <sstream>

#include "grammar/network/combine.h"
#include "grammar/network/compare.h"
#include "grammar/network/order.h"
#include "grammar/network/prune.h"
#include "support/expander.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// A node is "^" for an entry, a letter, and its successors as digits or "$". Upper case is a label, and '*' a phone.
Owned<grammarGraph> network(const std::string& text) {
  auto graph = makeOwned<grammarGraph>();
  std::vector<std::string> arcs;
  std::istringstream stream(text);
  for (std::string node; stream >> node;) {
    const bool isEntry = node[0] == '^';
    const char name = node[isEntry];
    const uint32_t index = std::isupper(name) ? graph->addLabel({&name, 1}) : graph->addNode({});
    if (!std::isupper(name)) graph->nodes[index].name = static_cast<uint32_t>(name);
    if (name == '*') graph->nodes[index].flags = GRM_NODE_PHONE;
    if (isEntry) graphAddLink(*graph, GRM_ENTRY, index);
    arcs.push_back(node.substr(isEntry + 1));
  }
  for (uint32_t node = 0; node < graph->nodeCount(); ++node) {
    for (const char arc : arcs[node]) {
      const uint32_t to = arc == '$' ? GRM_EXIT : static_cast<uint32_t>(arc - '0');
      graphAddLink(*graph, node, to, arc == '$' || graph->nodes[to].isState() ? LinkSides::Both : LinkSides::Successor);
    }
  }
  return graph;
}

std::string describe(grammarGraph graph) {
  graphKeepKindBits(graph);
  EXPECT_TRUE(arcsAreConsistent(graph));
  std::string text;
  for (const grammarNode& node : graph.nodes) {
    text += std::string(text.empty() ? "" : " ") + (node.isEntry() ? "^" : "");
    text += node.isLabel() ? std::string(graph.textOf(node)) : std::string(1, static_cast<char>(node.name));
    for (const uint32_t to : node.succ) text += to == GRM_EXIT ? "$" : std::to_string(to);
  }
  return text;
}

TEST(FreeSlots, GrowByDoublingAndAreFilledFromTheEnd) {
  const auto graph = network("^a1 b2 c3 d34$ X");
  freeNodeList list = graphReserveFreeNodes(*graph);
  EXPECT_EQ(graphTakeFreeNode(*graph, list), 14u);
  while (!list.slots.empty()) graphTakeFreeNode(*graph, list);
  EXPECT_EQ(graphTakeFreeNode(*graph, list), 34u);

  const auto holed = network("^a13 b2 c3 d34$ X");
  list = graphReserveFreeNodes(*holed);
  graphFreeNodesIf(*holed, list, [](const grammarNode& node) { return node.name == 'b' || node.name == 'c'; });
  grammarGraph twoSided = *holed;
  EXPECT_TRUE(graphCompactFree(*holed, list));
  EXPECT_EQ(describe(*holed), "^a2 X d21$");
  EXPECT_TRUE(graphCompactFree(twoSided, list, AnnotationArcs::TwoSided));
  EXPECT_THAT(twoSided.nodes[1].pred, ElementsAre(2));
}

TEST(Combine, HasThePathsOfBothAndKnowsItsLoops) {
  constexpr size_t kLongest = 8;
  const auto names = makeNames({"a", "b"});
  const std::array<const Names*, 1> sets{names.get()};
  const std::vector<Pronounced> lexicon{{"X", "a b"}, {"Y", "<a> b a"}, {"Z", "a [b] a"}};
  const auto paths = [&](const grammarGraph& graph) {
    return sentencesOf(graph, kLongest, [&](const grammarNode& node) {
      std::string text(namesPhoneName(*names, node.name));
      const auto label = graph.firstLabelAfter(static_cast<uint32_t>(&node - graph.nodes.data()));
      return label ? text.append(graph.textOf(graph.nodes[*label])) : text;
    });
  };
  std::mt19937 random(4);
  for (int round = 0; round < 200; ++round) {
    Owned<grammarGraph> parts[2];
    Sentences expected;
    for (auto& part : parts) {
      grammarError error;
      while (!part) {
        const auto words = randomExpression(random, {{"X", {}}, {"Y", {}}, {"Z", {}}}, 2, 0, true);
        part = phoneNetwork("g = " + words.text + ";", lexicon, sets, error);
      }
      ASSERT_TRUE(round % 2 == 0 || recorded(graphExpandToStates(*part, sets, ChainEnds::Split, 320), error));
      expected.merge(paths(*part));
    }
    const auto both = graphCombine(std::move(parts[0]), std::move(parts[1]));
    const auto heads = std::ranges::count_if(both->nodes, [](auto& node) { return node.flags & GRM_NODE_ORDER_MARK; });
    graphOrderWithLoopHeads(*both);
    for (auto node = static_cast<uint32_t>(heads); node < both->nodeCount(); ++node) {
      for (const uint32_t from : both->nodes[node].pred) ASSERT_TRUE(from == GRM_ENTRY || from < node) << round;
    }
    graphKeepKindBits(*both);
    ASSERT_TRUE(arcsAreConsistent(*both)) << round;
    ASSERT_EQ(paths(*both), expected) << round;
  }
}

TEST(Combine, MarksWhereEachNodeCameFrom) {
  const auto both = graphCombine(network("^a1 b2 c3$ X"), network("^a1 b2 d3 e4$ Y"));
  std::map<char, int> flags;
  for (const grammarNode& node : both->nodes) {
    flags[node.isLabel() ? both->textOf(node)[0] : static_cast<char>(node.name)] = node.flags;
  }
  const std::map<char, int> expected{{'a', 0x30},  {'b', 0x30}, {'c', 0x150}, {'d', 0x20},
                                     {'e', 0x2A0}, {'X', 0x18}, {'Y', 0x28}};
  EXPECT_EQ(flags, expected);
  EXPECT_EQ(both->nodeCount(), 7u);
  EXPECT_FALSE(graphCombine(network("a$"), network("a$")));
}

TEST(Combine, JoinsFurtherLabelsIntoOne) {
  EXPECT_EQ(describe(*graphCombine(network("^a1$ X"), network("^a1$ X"))), "^a1$ X");
  EXPECT_EQ(describe(*graphCombine(network("^a1$ X b b"), network("^a123$ X Y Z"))), "^a1$ ((X|Y)|Z)");
  const auto both = graphCombine(network("^a2$ ^b3$ X Y"), network("^a23$ ^b32$ X Y"));
  EXPECT_THAT(describe(*both), testing::EndsWith("2$ (X|Y)"));
  EXPECT_EQ(both->nodeCount(), 3u);
}

TEST(Compare, SimilarityIsTheShareOfCommonStates) {
  const std::tuple<const char*, const char*, float> cases[] = {
      {"^a1 b2 c34$ X *", "^a1 b3 Y c$", 1}, {"^a1 b2 c$", "^a1 b2 d$", 2.0f / 3},
      {"^a1 b$", "^c1 d2 b$", 0.5f},         {"^a1 b$", "^c1 d$", 0},
      {"^a$", "X", kNoSimilarity},           {"a$", "a$", kNoSimilarity},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_FLOAT_EQ(graphSimilarity(*network(a), *network(b)), expected) << b;
}

TEST(Compare, SameStructureSeesThroughNumberingOnly) {
  // In the last two all nodes look alike from anywhere, so only trying partners tells them apart.
  const char* const different[] = {"^a1 b4$ ^a3 b4$ X Y", "^a1 b4$ ^a3 b5$ X Y", "^a13 b4$ ^a3 b4$ X Y", "^a1 b$",
                                   "a1 a2 a3 a0 a5 a4",   "a1 a2 a0 a4 a5 a3"};
  std::mt19937 random(5);
  for (int round = 0; round < 10; ++round) {
    for (const char* first : different) {
      const auto shuffled = network(first);
      Vector<uint32_t> order = identityOrder(shuffled->nodeCount());
      std::ranges::shuffle(order, random);
      graphPermuteNodes(*shuffled, order);
      graphRebuildPool(*shuffled);
      for (const char* second : different) EXPECT_EQ(graphSameStructure(*shuffled, *network(second)), first != second);
      shuffled->nodes[0].prior = 1;
      EXPECT_EQ(graphSameStructure(*shuffled, *network(first)), 1);
    }
  }
}

TEST(Prune, KeepsLivePathsWithTheirAnnotations) {
  const auto graph = network("^a12 b57$ c356 d e1 X Y *");
  freeNodeList list = graphReserveFreeNodes(*graph);
  graphPruneDead(*graph, list);
  graphCompactFree(*graph, list);
  EXPECT_EQ(graphSameStructure(*graph, *network("^a1 b23$ X *")), 0) << describe(*graph);
  EXPECT_EQ(graph->pool.bytes(), std::string_view("X\0", 2));

  const auto words = grammarCompile("g = a (b | c) d;").valueOr(nullptr);
  removeAllConnections(*words, 3);
  graphAddLink(*words, 1, GRM_EXIT);
  list = graphReserveFreeNodes(*words);
  graphPruneDead(*words, list);
  graphCompactFree(*words, list);
  EXPECT_EQ(describe(*words), "^a1 b$");
}

TEST(Prune, DropsWeightlessStatesAndPhones) {
  const std::string text = "^a12 b3 c3 d645$ X Y *";
  const auto graph = network(text);
  graphDropZeroWeightStates(*graph);
  EXPECT_EQ(describe(*graph), text);
  for (const int node : {0, 2, 3}) graph->nodes[node].weight[2] = 1;
  graphDropZeroWeightStates(*graph);
  EXPECT_EQ(graphSameStructure(*graph, *network("^a1 c2 d345$ X Y *")), 0);
  EXPECT_TRUE(graph->nodes.back().isPhone());

  const auto stripped = network(text);
  stripped->setName("g");
  graphStripPhoneAnnotations(*stripped);
  EXPECT_EQ(describe(*stripped), "^a12 b3 c3 d$45 X Y");
  EXPECT_EQ(stripped->pool.bytes(), std::string_view("X\0Y\0", 4));
  EXPECT_EQ(stripped->nameOffset, 3u);
}

TEST(OrderWithLoopHeads, BreaksACycleThatHasNoHead) {
  const auto graph = network("c14$ d0 b20 ^a2 X");
  graph->nodes[2].flags |= GRM_NODE_ORDER_MARK;
  graphOrderWithLoopHeads(*graph);
  EXPECT_EQ(describe(*graph), "b02 ^a0 c34$ d2 X");
}

}  // namespace
}  // namespace vrn::test
