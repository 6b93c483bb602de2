/*
 * Builds small grammar networks from text, applies graph operations to them and compares the
 * outcome node by node, since node numbers and arc order matter as much as the language accepted.
 * Fixed cases go through a short textual description of the graph. The backward merge and the node
 * ordering are also run on random grammars beside slow, plain versions of the same steps, and both
 * results must give the same dump. The generators have fixed seeds, so a failing round comes up
 * again, and each random test also counts the rounds that reached the hard case.
 */
#include <gmock/gmock.h>

#include "grammar/network/annotations.h"
#include "grammar/network/merge.h"
#include "grammar/network/minimize.h"
#include "grammar/network/node_classes.h"
#include "grammar/network/order.h"
#include "grammar/network/splice.h"
#include "grammar/network/stored_graph.h"
#include "grammar/spotter/expand.h"
#include "support/expander.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// Gives null when the expression does not compile. The random tests skip such a round, while the
// fixed cases use the graph unchecked and so need a valid expression.
Owned<grammarGraph> words(const std::string& expression) {
  return grammarCompile("g = " + expression + ";").valueOr(nullptr);
}

// The same as phones, whose names can still be read as texts.
Owned<grammarGraph> phones(const std::string& expression) {
  auto graph = words(expression);
  // The assignment replaces all flags, so just the phone flag is left, while the name still points
  // to the word's text.
  for (grammarNode& node : graph->nodes) node.flags = GRM_NODE_PHONE;
  return graph;
}

// Each node, with its successors.
std::string describe(const grammarGraph& graph) {
  EXPECT_TRUE(arcsAreConsistent(graph));
  std::string text;
  for (const grammarNode& node : graph.nodes) {
    // "^" marks an entry and "$" an exit. Successor numbers follow the name without a separator,
    // so "y13" goes to 1 and 3 in a graph of four nodes, while "a1415" in a larger one goes to 14
    // and 15.
    text += (text.empty() ? "" : " ") + std::string(node.isEntry() ? "^" : "") + std::string(graph.textOf(node));
    for (const uint32_t to : node.succ) text += to == GRM_EXIT ? "$" : std::to_string(to);
  }
  return text;
}

TEST(Network, ReplacesAndRemovesNodes) {
  const auto graph = words("a <b> a");
  // The nodes are numbered 0 to 2, so 3 is out of range and the graph must stay as it was.
  EXPECT_EQ(graphReplaceNode(*graph, 3, words("x")), -1);
  EXPECT_EQ(graphReplaceNode(*graph, 1, words("x y")), 2);
  // The loop of "b" passes to its replacement as a whole: "y", its last node, goes back to "x" at
  // 1 and on to "a" at 3.
  EXPECT_EQ(describe(*graph), "^a1 x2 y13 a$");
  graphRemoveNode(*graph, 0);
  // With the entry node gone, its successor becomes an entry, and the numbers above 0 all drop by
  // one, in the arcs too.
  EXPECT_EQ(describe(*graph), "^x1 y02 a$");
  graphMakeOptional(*graph);
  // The added node has no text and is entry and exit at once, which gives a way past the whole
  // graph.
  EXPECT_EQ(describe(*graph), "^x1 y02 a$ ^$");
  EXPECT_EQ(graphCopy(*graph)->name(), "g");
}

TEST(Network, SwappingTwoNodesCarriesTheirArcs) {
  const auto graph = words("a b c");
  // The node "a" moves to place 2 but keeps its entry mark and its arc to "b"; the arcs that led
  // to either node follow it. Swapping a node with itself must change nothing.
  graphSwapNodes(*graph, 0, 2);
  EXPECT_EQ(describe(*graph), "c$ b0 ^a1");
  graphSwapNodes(*graph, 1, 1);
  EXPECT_EQ(describe(*graph), "c$ b0 ^a1");
}

TEST(Network, OrdersLoopHeadsFirstAndTheRestInSweeps) {
  const auto graph = words("a <b c> d");
  graphOrderNodes(*graph, OrderMode::ToLastPhoneOrLabel);
  // The loop runs over "b" and "c". Either would open it, and the lower number wins, so "b" comes
  // first; one sweep then places "a", "c" and "d".
  EXPECT_EQ(describe(*graph), "b2 ^a0 c03 d$");

  const auto shuffled = words("a b c | d");
  graphPermuteNodes(*shuffled, std::array{1u, 0u});
  graphOrderNodes(*shuffled, OrderMode::ToLastPhoneOrLabel);
  // After the permutation "b" stands before "a". The first sweep can place "a" and "d" alone, as
  // "b" still waits for "a"; the second places "b" and then "c".
  EXPECT_EQ(describe(*shuffled), "^a2 ^d$ b3 c$");
}

TEST(Network, NodesAreEqualBackwardWhenTheirPastsAre) {
  const auto graph = phones("a b c | a b d | x b");
  // The nodes are a0 b1 c2, a3 b4 d5, x6 b7. Nodes 1 and 4 both follow an "a" at the entry, but 7
  // follows "x" and so differs from 1 in its past though not in its name. A number outside the
  // graph equals nothing.
  const std::tuple<uint32_t, uint32_t, bool> cases[]{{1, 4, true},  {0, 3, true},  {2, 2, true},  {2, 5, false},
                                                     {0, 1, false}, {1, 7, false}, {1, 99, false}};
  for (const auto& [a, b, equal] : cases) EXPECT_EQ(graphNodesEqualBack(*graph, a, b), equal) << a << " " << b;
}

TEST(Network, MergingANodeMovesItsArcsToTheKeptOneAndRenumbersTheRest) {
  // In the first case the "c" at 3 goes and "b" now leads to the one at 1. In the second the "a"
  // at 2 goes, its successor joins those of 0, and "d" moves from 3 to 2.
  const std::tuple<const char*, uint32_t, uint32_t, const char*> cases[]{
      {"a c | b c", 1, 3, "^a1 c$ ^b1"},
      {"a c | a d", 0, 2, "^a12 c$ d$"},
  };
  for (const auto& [text, keep, drop, merged] : cases) {
    const auto graph = phones(text);
    graphMergeNodes(*graph, keep, drop);
    EXPECT_EQ(describe(*graph), merged) << text;
    for (uint32_t node = 0; node < graph->nodeCount(); ++node) {
      for (const uint32_t to : graph->nodes[node].succ) {
        if (!isMarker(to)) {
          // Each arc is stored at both of its ends, so a renumbering that missed the predecessor
          // lists would show up here.
          EXPECT_NE(std::ranges::find(graph->nodes[to].pred, node), graph->nodes[to].pred.end()) << text << node;
        }
      }
    }
  }
}

TEST(Network, MergesSiblingsWithTheirEqualNeighbours) {
  const auto back = phones("a b c | a b d");
  // Nodes 1 and 4 are followed by "c" and "d", so they cannot be merged ahead. Their pasts are
  // equal, so the merge backward succeeds and takes the two "a" nodes along.
  EXPECT_FALSE(graphMergeNodesAhead(*back, 1, 4));
  EXPECT_TRUE(graphMergeNodesBack(*back, 1, 4));
  EXPECT_EQ(describe(*back), "^a1 b23 c$ d$");

  const auto ahead = phones("a <b> c | d <b> c");
  // Each "b" loops on itself, so the two loops have to count as equal although they lead to
  // different node numbers.
  EXPECT_TRUE(graphMergeNodesAhead(*ahead, 1, 4));
  EXPECT_EQ(describe(*ahead), "^a1 b12 c$ ^d1");

  const auto listed = phones("s (a b | a c) t");
  ArcList workList{0, 5};
  graphMergeSuccessorsOf(*listed, workList);
  EXPECT_EQ(describe(*listed), "^s1 a23 b4 c4 t$");
  // Node 0 has been dealt with, 1 is the merged "a" and is to be looked at next, and the entry 5
  // now reads 4 because "t" moved down.
  EXPECT_THAT(workList, ElementsAre(1, 4));
}

// The first "a" has one successor too many until its two have been merged, which is after its own turn.
TEST(Network, APhoneAbsorbsAnEarlierOneThatHasBecomeEqualToIt) {
  const auto graph = phones("x a (b | b) | y a b");
  graphMergePhones(*graph, PhoneMerge::Ahead);
  // The surviving "a" is the later one, so it stands after "y" and the arc from "x" points forward
  // to it.
  EXPECT_EQ(describe(*graph), "^x3 b$ ^y3 a1");
}

TEST(Network, SurvivesItsStoredFormAndRefusesADamagedOne) {
  const auto graph = words("a <b> [c]");
  const auto record = graphToRecord(*graph);
  // In the stored form the exit is the number one past the last node, here 3 for three nodes. The
  // next number up, 4, names nothing, so reading the record must fail.
  EXPECT_EQ(record->nodes[2].succ[0], 3u);
  EXPECT_EQ(describe(*graphFromRecord(*record)), describe(*graph));
  record->nodes[2].succ[0] = 4;
  EXPECT_FALSE(graphFromRecord(*record));
}

TEST(NodeSet, WalksItsMembersInHashOrder) {
  nodeSet set;
  for (const uint32_t node : {0, 1, 2, 3}) EXPECT_TRUE(set.add(node));
  // The order comes from the hash table and not from the order of insertion. It must not change,
  // since merged nodes are numbered by walking such sets.
  EXPECT_THAT(set.members(), ElementsAre(0, 3, 2, 1));
  EXPECT_FALSE(set.add(3));
  EXPECT_EQ(set.bucketCount(), 8u);
  EXPECT_TRUE(set.remove(3));
  EXPECT_FALSE(set.remove(3));
  // The sum follows removals: 0, 1 and 2 are left.
  EXPECT_EQ(set.memberSum(), 3u);

  set = {};
  Vector<uint32_t> added;
  std::mt19937 random(4);
  while (added.size() < 70) {
    set.add(added.emplace_back(random()));
    // Compared after each addition, so the order computed from a plain list must agree at every
    // size on the way and not just at the end.
    ASSERT_EQ(inSetOrder(added), set.members());
  }
}

// This order numbers the states of stored searches, so a faster merge must still give it.
TEST(Minimize, NumbersTheMergedNodesInTableOrder) {
  const auto graph = words("(a b c a | a c c a | b b c a | c a b | c b a b) <a | b c>");
  ASSERT_TRUE(graphMergeForward(*graph));
  // The 22 words of the text become 20 nodes here and 13 after the backward merge. In the second
  // string "a012$" leads to 0, 12 and the exit.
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
  // Each of the four remaining nodes stands for two of the original eight, so the weight on it is
  // 1 + 1.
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

// The backward merge done step by step the plain way: a list of classes, each with the list of its predecessor
// classes, a work list, and splitters grouped by token. Slow, but with nothing left out, so that the numbering of
// a quicker merge can be held against it.
class PlainBackwardMerge {
 public:
  explicit PlainBackwardMerge(grammarGraph& graph) : graph_(graph) {}

  // Lets the test show that its random graphs do force classes apart.
  size_t splits = 0;

  // Starts with one class for each token, splits classes until all members of each lead to the
  // same classes, and then makes one node of every class. The annotations are attached before the
  // tokens are taken, so that they count in telling nodes apart.
  void run() {
    const uint16_t mask = graphAnnotationMaskOf(graph_);
    graphAttachAnnotations(graph_, mask);
    const auto count = graph_.nodeCount();
    for (uint32_t node = 0; node < count; ++node) tokens_.push_back(graphNodeToken(graph_, node, mask));
    // Exit nodes get classes of their own and are listed first. As the place of a class becomes
    // the number of its node, swapping the two tables would renumber the result.
    ClassesByToken exits;
    ClassesByToken others;
    for (uint32_t node = 0; node < count; ++node) {
      (graph_.nodes[node].isExit() ? exits : others).addNode(tokens_[node], node, graph_.nodes[node].weight);
    }
    for (const ClassesByToken* table : {&exits, &others}) {
      for (const uint32_t id : table->ids()) classes_.push_back({(*table)[id].token, (*table)[id].members, {}});
    }
    classOf_.resize(count);
    for (uint32_t c = 0; c < classes_.size(); ++c) {
      for (const uint32_t member : classes_[c].members.members()) classOf_[member] = c;
    }
    for (uint32_t node = 0; node < count; ++node) {
      for (const uint32_t from : graph_.nodes[node].pred) {
        // The entry marker is no class and is left out here; build() puts it back.
        if (!isMarker(from)) appendUnique(classes_[classOf_[node]].ids, classOf_[from]);
      }
    }
    Vector<uint32_t> waiting = identityOrder(classes_.size());
    while (!waiting.empty()) refineBy(takeBySwap(waiting, 0), waiting);
    build();
    graphAnnotationsLast(graph_);
  }

 private:
  struct Class {
    nodeToken token;
    nodeSet members;
    Vector<uint32_t> ids;
  };

  // Keeps the order in which ids were first met, because that order ends up in the predecessor
  // lists; a sorted set would lose it.
  static void appendUnique(Vector<uint32_t>& list, uint32_t id) {
    if (std::ranges::find(list, id) == list.end()) list.push_back(id);
  }

  // Splits each class y that leads into class x with some of its members but not all. With y = {1,
  // 4}, where 1 leads into x and 4 does not, y keeps {1} and a new class gets {4}.
  void refineBy(uint32_t x, Vector<uint32_t>& waiting) {
    ClassesByToken splitters;
    for (const uint32_t member : classes_[x].members.members()) {
      for (const uint32_t from : graph_.nodes[member].pred) {
        if (!isMarker(from)) splitters.addNode(tokens_[from], from, graph_.nodes[from].weight);
      }
    }
    // Goes by index and reads classes_ afresh each time, since a split appends to classes_, which
    // may move its elements, and may also add to this very list.
    for (size_t k = 0; k < classes_[x].ids.size(); ++k) {
      const uint32_t y = classes_[x].ids[k];
      // A copy, because classes_[y] is overwritten below while the old members are still needed
      // for repairing the followers.
      const Vector<uint32_t> members = classes_[y].members.members();
      std::optional<uint32_t> splitter;
      for (const uint32_t id : splitters.ids()) {
        const auto inside = [&](uint32_t m) { return splitters[id].members.contains(m); };
        // A splitter that holds none or all of the members divides nothing, so the search goes on
        // to the next.
        if (std::ranges::any_of(members, inside) && !std::ranges::all_of(members, inside)) {
          splitter = id;
          break;
        }
      }
      if (!splitter) continue;
      ++splits;
      const auto y2 = static_cast<uint32_t>(classes_.size());
      Class first{classes_[y].token, {}, {}};
      Class second{classes_[y].token, {}, {}};
      // The members inside the splitter keep the number y, so classOf_ changes just for the
      // others.
      for (const uint32_t m : members) {
        if (splitters[*splitter].members.contains(m)) {
          first.members.add(m);
        } else {
          second.members.add(m);
          classOf_[m] = y2;
        }
      }
      // Has to be worked out before the two halves are moved away. On a tie it is false, and the
      // second half is queued.
      const bool smallerFirst = first.members.memberCount() < second.members.memberCount();
      classes_[y] = std::move(first);
      classes_.push_back(std::move(second));
      // When x splits itself, both halves must wait again, as its own pass is cut short. A class
      // that is already waiting just adds its new half. Otherwise the smaller half is enough,
      // since the whole class has had its turn.
      if (y == x) {
        waiting.push_back(y);
        waiting.push_back(y2);
      } else if (std::ranges::find(waiting, y) != waiting.end()) {
        waiting.push_back(y2);
      } else {
        waiting.push_back(smallerFirst ? y : y2);
      }
      repairFollowers(members, y, y2);
      // Both halves start without predecessor classes and gather them anew under the updated
      // classOf_. appendUnique is needed also because repairFollowers may have put y2 there
      // already, when y leads into itself.
      for (const uint32_t half : {y, y2}) {
        for (const uint32_t m : classes_[half].members.members()) {
          for (const uint32_t from : graph_.nodes[m].pred) {
            if (!isMarker(from)) appendUnique(classes_[half].ids, classOf_[from]);
          }
        }
      }
      // The splitters were gathered from the old members of x, which is now a smaller class.
      if (y == x) break;
    }
  }

  // Corrects the predecessor ids of the classes that the split class leads to. Mark 1 means
  // reached from y alone, 2 from y2 alone and 3 from both, so classOf_ must already show the
  // split. With 2 the id is replaced in its place, with 3 y2 is added at the end, and with 1
  // nothing changes.
  void repairFollowers(std::span<const uint32_t> members, uint32_t y, uint32_t y2) {
    std::map<uint32_t, int> marks;
    for (const uint32_t m : members) {
      for (const uint32_t to : graph_.nodes[m].succ) {
        if (!isMarker(to)) marks[classOf_[to]] |= classOf_[m] == y ? 1 : 2;
      }
    }
    for (const auto& [c, mark] : marks) {
      Vector<uint32_t>& ids = classes_[c].ids;
      if (mark == 2) {
        if (const auto at = std::ranges::find(ids, y); at != ids.end()) *at = y2;
      } else if (mark == 3) {
        ids.push_back(y2);
      }
    }
  }

  // Makes node l from class l. Weights are added up, and one entry or exit among the members makes
  // the whole node one.
  void build() {
    Vector<grammarNode> nodes(classes_.size());
    for (uint32_t l = 0; l < classes_.size(); ++l) {
      NodeWeights weight{};
      bool entry = false;
      bool exit = false;
      for (const uint32_t m : classes_[l].members.members()) {
        addWeights(weight, graph_.nodes[m].weight);
        entry |= graph_.nodes[m].isEntry();
        exit |= graph_.nodes[m].isExit();
      }
      nodes[l].pred = classes_[l].ids;
      // The entry marker goes behind the classes, as the order of the arcs is compared too.
      if (entry) nodes[l].pred.push_back(GRM_ENTRY);
      for (const uint32_t from : classes_[l].ids) nodes[from].succ.push_back(l);
      exits_.push_back(exit);
      weights_.push_back(weight);
    }
    // Needs a loop of its own: successors are filled in by the nodes they lead to, so just now are
    // the lists complete and the exit marker can go last.
    for (uint32_t l = 0; l < classes_.size(); ++l) {
      if (exits_[l]) nodes[l].succ.push_back(GRM_EXIT);
      // Assigns the base part alone, which leaves the arcs set above as they are.
      static_cast<NodeFields&>(nodes[l]) = nodeTokenToNode(classes_[l].token, weights_[l]);
    }
    graph_.nodes = std::move(nodes);
  }

  grammarGraph& graph_;
  Vector<nodeToken> tokens_;
  Vector<Class> classes_;
  Vector<uint32_t> classOf_;  // The work word of the steps: by node, its class.
  Vector<bool> exits_;
  Vector<NodeWeights> weights_;
};

// Everything that a stored search could take from the merged nodes.
std::string dump(const grammarGraph& graph) {
  std::string text;
  for (const grammarNode& node : graph.nodes) {
    // Arcs are written in the order they are stored, so two graphs that differ in that order alone
    // do not pass as equal. Of the weights just the first appears, the one that the random tests
    // set.
    text += std::to_string(node.name) + "/" + std::to_string(node.flags) + "/" + std::to_string(node.weight[0]) + "<";
    for (const uint32_t from : node.pred) text += (from == GRM_ENTRY ? "^" : std::to_string(from)) + ",";
    text += ">";
    for (const uint32_t to : node.succ) text += (to == GRM_EXIT ? "$" : std::to_string(to)) + ",";
    text += " ";
  }
  return text;
}

// Words, phones with their word labels, and states with phones and labels: each kind of network that is merged.
TEST(Minimize, TheBackwardMergeNumbersItsNodesAsThePlainRefinementDoes) {
  const RecordPtr<Names> names = makeNames({"a", "b", "c"});
  const std::array<const Names*, 1> sets{names.get()};
  std::mt19937 random(11);
  int splitting = 0;  // Rounds in which some class was split.
  for (int round = 0; round < 600; ++round) {
    // Every other round passes a different last argument, so that both kinds of expression occur
    // with each kind of network.
    const std::string text = randomExpression(random, atomsOf("abc"), 2 + random() % 4, 0, round % 2 != 0).text;
    grammarError error;
    Owned<grammarGraph> graph;
    switch (round % 3) {
      case 0:
        graph = words(text);
        break;
      case 1:
        graph = phoneNetwork("g = " + text + ";", {{"a", "a"}, {"b", "b a"}, {"c", "c | a"}}, sets, error);
        break;
      default:
        graph = phoneNetwork("g = " + text + ";", {{"a", "a"}, {"b", "b"}, {"c", "c"}}, sets, error);
        if (graph) graphMinimize(*graph);
        // A failed expansion drops the graph, and the round is then skipped like one whose grammar
        // gave no graph.
        if (graph && !recorded(graphExpandToStates(*graph, sets, ChainEnds::Split, 10 * kFrameUnitsPerMs), error))
          graph = {};
    }
    if (!graph) continue;
    std::uniform_int_distribution<uint32_t> weight(0, 3);
    // Uneven weights show a member that was left out or counted twice in a merged node.
    for (grammarNode& node : graph->nodes) node.weight[0] = weight(random);
    // Half of the rounds, by chance, meet a graph that has been merged forward already, the others
    // one as it was built.
    if (random() % 2 != 0) {
      ASSERT_TRUE(graphMergeForward(*graph));
    }
    // The copy is taken before the merge, so both versions start from the same nodes and arcs.
    grammarGraph plain;
    plain.nodes = graph->nodes;
    graphMergeBackward(*graph);
    PlainBackwardMerge oracle(plain);
    oracle.run();
    ASSERT_EQ(dump(*graph), dump(plain)) << round << ": " << text;
    splitting += oracle.splits != 0;
  }
  // Without this the test could pass on graphs whose first classes are already the final ones.
  EXPECT_GT(splitting, 100);
}

// The node ordering as its passes go, one by one: peeling, choosing each loop head by trying every candidate, and
// placing the rest in sweeps.
class PlainOrder {
 public:
  // Nodes after the last one of the wanted kind take no part in the ordering. In the modes with
  // early heads, limit_ ends at the last node reached by an arc from itself or from a later node:
  // in "a <b c> d" that is "b" at 1, so limit_ is 2. If there is no such arc there is no loop, and
  // no head is looked for.
  PlainOrder(const grammarGraph& graph, OrderMode mode) : graph_(graph) {
    const bool toLastPhone = mode == OrderMode::ToLastPhone || mode == OrderMode::ToLastPhoneEarlyHeads;
    const uint16_t kinds = toLastPhone ? GRM_NODE_PHONE : kNodeKindBits;
    for (uint32_t node = 0; node < graph.nodeCount(); ++node) {
      if (graph.nodes[node].flags & kinds) count_ = node + 1;
    }
    limit_ = count_;
    if (mode == OrderMode::ToLastPhoneEarlyHeads || mode == OrderMode::ToLastPhoneOrLabelEarlyHeads) {
      limit_ = 0;
      for (uint32_t node = 0; node < count_; ++node) {
        for (const uint32_t from : graph.nodes[node].pred) {
          if (!isMarker(from) && from >= node && from < count_) limit_ = node + 1;
        }
      }
    }
    marked_.assign(count_, true);
  }

  Vector<uint32_t> order() {
    // Peels away nodes with nothing marked before them, then nodes with nothing marked after them,
    // until a round changes nothing. What stays marked lies on loops or between them.
    for (bool changed = true; std::exchange(changed, false);) {
      for (uint32_t node = 0; node < count_; ++node) changed |= unmarkIfFree(node, &grammarNode::pred);
      for (uint32_t node = count_; node-- > 0;) changed |= unmarkIfFree(node, &grammarNode::succ);
    }
    Vector<uint32_t> heads;
    for (auto left = std::ranges::count(marked_, true); left > 0;) {
      uint32_t best = 0;
      long most = 0;
      for (uint32_t candidate = 0; candidate < limit_; ++candidate) {
        if (!marked_[candidate]) continue;
        // Trying a candidate unmarks nodes, so the marks are put back before the next one is
        // tried.
        const Vector<bool> saved = marked_;
        const long released = release(candidate);
        marked_ = saved;
        // The strict comparison keeps the lowest number among equals. In "a <b c> d" both "b" and
        // "c" release two nodes, and "b" is chosen.
        if (released > most) std::tie(best, most) = std::pair(candidate, released);
      }
      left -= release(best);
      heads.push_back(best);
    }
    // The marks now mean "not placed yet", and the heads count as placed from the start, which is
    // what opens the loops.
    marked_.assign(count_, true);
    for (const uint32_t head : heads) marked_[head] = false;
    Vector<uint32_t> order = heads;
    while (order.size() < count_) {
      for (uint32_t node = 0; node < count_; ++node) {
        // A node placed in this sweep can free a later one in the same sweep, so a chain in rising
        // order takes one pass while one numbered backwards takes a pass for each node.
        if (unmarkIfFree(node, &grammarNode::pred)) order.push_back(node);
      }
    }
    return order;
  }

 private:
  bool inRange(uint32_t arc) const { return !isMarker(arc) && arc < count_; }

  // Unmarks a marked node that has no marked neighbour on that side.
  bool unmarkIfFree(uint32_t node, ArcList grammarNode::*side) {
    // Reports each node once, so release() neither counts a node twice nor runs round a loop for
    // ever.
    if (!marked_[node]) return false;
    const ArcList& arcs = graph_.nodes[node].*side;
    if (std::ranges::any_of(arcs, [&](uint32_t arc) { return inRange(arc) && marked_[arc]; })) return false;
    marked_[node] = false;
    return true;
  }

  // Unmarks the head and whatever that frees, first onward along successors left without a marked
  // predecessor, then back along predecessors left without a marked successor. Returns how many
  // nodes went, the head included.
  long release(uint32_t head) {
    marked_[head] = false;
    long count = 1;
    for (const auto& [onward, back] :
         {std::pair(&grammarNode::succ, &grammarNode::pred), std::pair(&grammarNode::pred, &grammarNode::succ)}) {
      for (Vector<uint32_t> pending{head}; !pending.empty();) {
        const uint32_t node = pending.back();
        pending.pop_back();
        for (const uint32_t next : graph_.nodes[node].*onward) {
          if (inRange(next) && unmarkIfFree(next, back)) {
            ++count;
            pending.push_back(next);
          }
        }
      }
    }
    return count;
  }

  const grammarGraph& graph_;
  uint32_t count_ = 0;
  uint32_t limit_ = 0;
  Vector<bool> marked_;
};

TEST(Network, OrdersNodesAsThePlainPassesDo) {
  const RecordPtr<Names> names = makeNames({"a", "b", "c"});
  const std::array<const Names*, 1> sets{names.get()};
  std::mt19937 random(12);
  int withHeads = 0;
  for (int round = 0; round < 400; ++round) {
    const std::string text = randomExpression(random, atomsOf("abc"), 2 + random() % 4, 0, true).text;
    grammarError error;
    Owned<grammarGraph> graph;
    if (round % 2 == 0) {
      // Null comes back for text that does not compile, so each further step asks for the graph
      // first.
      graph = words(text);
      if (graph && random() % 2 != 0) graphMergeBothWays(*graph);
    } else {
      graph = phoneNetwork("g = " + text + ";", {{"a", "a"}, {"b", "b a"}, {"c", "c | a"}}, sets, error);
      if (graph && random() % 2 != 0) graphMergeBothWays(*graph);
      if (graph && random() % 2 != 0) {
        ASSERT_TRUE(recorded(graphExpandToStates(*graph, sets, ChainEnds::Split, 10 * kFrameUnitsPerMs), error))
            << text;
      }
    }
    if (!graph) continue;
    // The random number picks one of four modes by its value.
    const auto mode = static_cast<OrderMode>(random() % 4);
    const Vector<uint32_t> order = PlainOrder(*graph, mode).order();
    grammarGraph plain;
    plain.nodes = graph->nodes;
    if (!order.empty()) {  // With nothing to order, the arcs are not sorted either.
      graphPermuteNodes(plain, order);
      graphSortArcs(plain);
    }
    graphOrderNodes(*graph, mode);
    ASSERT_EQ(dump(*graph), dump(plain)) << round << ": " << text << " in mode " << static_cast<int>(mode);
    // Counts the rounds whose ordered graph still has an arc from a node to itself or to an
    // earlier one. Such graphs have loops, so a head had to be chosen, and enough of them must
    // occur for the test to mean something.
    withHeads += std::ranges::any_of(plain.nodes, [&](const grammarNode& node) {
      return std::ranges::any_of(node.pred,
                                 [&](uint32_t from) { return !isMarker(from) && from >= &node - plain.nodes.data(); });
    });
  }
  EXPECT_GT(withHeads, 100);
}

}  // namespace
}  // namespace vrn::test
