/*
 * Passes small transducers, hand-built or made from seeds, through the graph operations and
 * compares the results with the source. Where an operation must keep the accepted paths, listPaths
 * turns both graphs into path lists and samePaths compares those, so state numbers and arc order
 * are free to change. The hand-built cases pin exact numbers, labels and weights instead, and rely
 * on a new transducer already having state 0 as a start.
 */
#include "zarn/graph/operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/console_capture.h"
#include "support/trans_paths.h"
#include "zarn/graph/mutrans.h"
#include "zarn/graph/walk.h"

namespace vrn {
namespace {

using testing::ElementsAre;

// Spans have no comparison of their own, so the states are copied into a vector that EXPECT_EQ and
// the matchers can compare.
std::vector<uint32_t> listOf(std::span<const uint32_t> states) { return {states.begin(), states.end()}; }

// The shapes that the copies must survive: one start, several starts none of which is 0, and a start without arcs
// that is also final (the empty path).
std::vector<RcPtr<dynatrans>> samples(bool finalOutputs = true) {
  std::vector<RcPtr<dynatrans>> all;
  for (uint32_t seed = 1; seed <= 5; ++seed) {
    all.push_back(test::randomTransducer(seed, {.finalOutputs = finalOutputs}));
    all.push_back(test::randomTransducer(seed + 100, {.finalOutputs = finalOutputs, .extraStarts = true}));
  }
  RcPtr<dynatrans> lonely = test::randomTransducer(9, {.finalOutputs = finalOutputs});
  // State 20 adds the empty path, at a cost of 0.75, to what this graph already accepts.
  zarn_add_start(*lonely, 20);
  zarn_add_final(*lonely, 20);
  zarn_set_final_weight(*lonely, 20, 0.75);
  all.push_back(lonely);
  return all;
}

TEST(Copies, KeepThePaths) {
  for (const RcPtr<dynatrans>& t : samples()) {
    const test::PathList paths = test::listPaths(*t);
    const RcPtr<dynatrans> shared = zarn_copy_shared_symbols(*t);
    EXPECT_TRUE(test::samePaths(paths, test::listPaths(*shared)));
    EXPECT_EQ(listOf(zarn_start_states(*shared)), listOf(zarn_start_states(*t)));
    EXPECT_TRUE(test::samePaths(paths, test::listPaths(*zarn_single_start(*t))));
    EXPECT_THAT(listOf(zarn_start_states(*zarn_single_start(*t))), testing::Contains(0U));

    // The reference leaves out final outputs and weights while the two results are listed with the
    // default options, so a renumbered or decoded copy that still carried either would not match.
    const test::PathList bare = test::listPaths(*t, {.finalOutputs = false, .finalWeights = false});
    EXPECT_TRUE(test::samePaths(bare, test::listPaths(*zarn_copy_renumbered(*t))));
    EXPECT_TRUE(test::samePaths(bare, test::listPaths(*zarn_decode_arcs(*zarn_encode_arcs(*t)))));
  }
}

TEST(Copies, ThroughAReversedTransducerKeepTheReversedPaths) {
  const RcPtr<dynatrans> t = test::randomTransducer(4, {.finalOutputs = false});
  zarn_reverse(*t);
  const test::PathList reversed = test::listPaths(*t, {.finalWeights = false});
  // Two empty lists would also count as the same, so there has to be something to compare.
  EXPECT_FALSE(reversed.empty());
  EXPECT_TRUE(test::samePaths(reversed, test::listPaths(*zarn_copy_shared_symbols(*t), {.finalWeights = false})));
}

TEST(Copies, RenumberStatesAsTheWalkMeetsThem) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  // Without this the walk would begin at state 0 too. With 5 as the one start it meets 5, 9 and 2
  // in that order, and they become 0, 1 and 2, without the gaps of the old numbering.
  zarn_remove_start(*t, 0);
  zarn_add_start(*t, 5);
  zarn_add_arc(*t, 5, 9, "a", "b", 1);
  zarn_add_arc(*t, 9, 2, "c", "d", 2);
  zarn_add_final(*t, 2);
  zarn_set_final_weight(*t, 2, 7);
  const RcPtr<dynatrans> copy = zarn_copy_renumbered(*t);
  EXPECT_EQ(zarn_num_states(*copy), 3U);
  EXPECT_THAT(listOf(zarn_start_states(*copy)), ElementsAre(0U));
  EXPECT_THAT(listOf(zarn_final_states(*copy)), ElementsAre(2U));
  // The final mark comes along but its weight of 7 does not, and the copy has a symbol table of
  // its own.
  EXPECT_EQ(zarn_final_weight(*copy, 2), 0);
  EXPECT_NE(zarn_input_symbols(*copy), zarn_input_symbols(*t));
}

// The new start takes number 0 and the old states move up by one: the starts 0 and 3 become 1 and
// 4, and the final weight and output of 3 are found at 4.
TEST(Copies, SingleStartJoinsTheOldStartsByEmptyArcs) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_start(*t, 3);
  zarn_add_arc(*t, 0, 1, "a", "b", 1);
  zarn_add_final(*t, 3);
  zarn_set_final_weight(*t, 3, 2);
  zarn_set_final_output(*t, 3, "o");
  const RcPtr<dynatrans> single = zarn_single_start(*t);
  std::vector<uint32_t> targets;
  for (const uint32_t arc : zarn_arcs_out(*single, 0)) {
    targets.push_back(zarn_arc_next_state(*single, arc));
    EXPECT_STREQ(zarn_arc_ilabel_text(*single, arc), "ε");
    EXPECT_STREQ(zarn_arc_olabel_text(*single, arc), "ε");
    EXPECT_EQ(zarn_arc_weight(*single, arc), 0);
  }
  EXPECT_THAT(targets, ElementsAre(1U, 4U));
  EXPECT_EQ(zarn_final_weight(*single, 4), 2);
  EXPECT_STREQ(zarn_final_output(*single, 4), "o");
}

// An encoded label is input, output and weight with four decimals, joined by "##". With a weight
// of 0 and an output of ε the input stands alone, as on arc 1. The 300-letter label shows that a
// long text is not cut.
TEST(Encoding, PutsInputOutputAndWeightInOneLabel) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "b", 1.5);
  zarn_add_arc(*t, 1, 2, "a", "ε", 0);
  zarn_add_arc(*t, 2, 3, "a", "εx", 0);
  zarn_add_arc(*t, 3, 4, std::string(300, 'l').c_str(), "m", 0.25);
  zarn_add_final(*t, 4);
  const RcPtr<dynatrans> code = zarn_encode_arcs(*t);
  EXPECT_STREQ(zarn_arc_ilabel_text(*code, 0), "a##b##1.5000");
  EXPECT_STREQ(zarn_arc_olabel_text(*code, 0), "ε");
  EXPECT_STREQ(zarn_arc_ilabel_text(*code, 1), "a");
  EXPECT_STREQ(zarn_arc_ilabel_text(*code, 2), "a");  // A weightless output that begins with "ε" is dropped.
  EXPECT_EQ(std::string(zarn_arc_ilabel_text(*code, 3)), std::string(300, 'l') + "##m##0.2500");

  // Neither label splits into three parts, since "one##hash" has one separator and "ends#" half of
  // one, so decoding has to leave the text whole and give the arc ε as output.
  const RcPtr<dynatrans> plain = zarn_dynatrans_new();
  zarn_add_arc(*plain, 0, 1, "one##hash", "ε", 0);
  zarn_add_arc(*plain, 1, 2, "ends#", "ε", 0);
  const RcPtr<dynatrans> decoded = zarn_decode_arcs(*plain);
  EXPECT_STREQ(zarn_arc_ilabel_text(*decoded, 0), "one##hash");
  EXPECT_STREQ(zarn_arc_olabel_text(*decoded, 0), "ε");
  EXPECT_STREQ(zarn_arc_ilabel_text(*decoded, 1), "ends#");
}

TEST(Projections, ReadOneSideOnBoth) {
  using test::PathSides;
  for (const RcPtr<dynatrans>& t : samples(false)) {
    const test::PathList outputs = test::listPaths(*t, {.sides = PathSides::OutputOnly});
    const test::PathList inputs = test::listPaths(*t, {.sides = PathSides::InputOnly});
    EXPECT_TRUE(test::samePaths(outputs, test::listPaths(*zarn_project_output(*t))));
    EXPECT_TRUE(test::samePaths(outputs, test::listPaths(*zarn_project_output_view(*t))));
    EXPECT_TRUE(test::samePaths(inputs, test::listPaths(*zarn_project_input_view(*t))));
  }
}

TEST(Projections, TurnAuxiliaryOutputsIntoNothing) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "ε#3", 0);
  zarn_add_arc(*t, 1, 2, "b", "<s>", 0);
  zarn_add_arc(*t, 2, 3, "c", "w", 0);
  const RcPtr<dynatrans> projected = zarn_project_output(*t);
  EXPECT_STREQ(zarn_arc_ilabel_text(*projected, 0), "ε");
  EXPECT_STREQ(zarn_arc_olabel_text(*projected, 1), "ε");
  EXPECT_STREQ(zarn_arc_ilabel_text(*projected, 2), "w");
  // The result uses the output table of the source itself for its inputs, not a copy, so the
  // pointers are equal.
  EXPECT_EQ(zarn_input_symbols(*projected), zarn_output_symbols(*t));
  EXPECT_TRUE(zarn_is_acceptor(*projected));
}

TEST(FactorChains, KeepsThePathsOfTheLexiconThenTheGraph) {
  for (const RcPtr<dynatrans>& t : samples()) {
    const ChainFactors factors = zarn_factor_chains(*t);
    // Each chain number stands for the inputs of its one lexicon loop, which leaves state 0 and ends at a final state.
    const dynatrans& lexicon = *factors.lexicon;
    std::map<std::string, std::string> inputsOf;
    for (const uint32_t first : zarn_arcs_out(lexicon, 0)) {
      std::string words;
      // A state inside a loop has one way on, so its first arc is taken. The chain number sits on
      // the arc that enters the final state, and the walk has to stop there, because that state
      // leads back to 0, where other loops begin. A loop 0 -a:ε-> 1 -b:1-> 2 gives inputsOf["1"] =
      // "a b".
      for (uint32_t arc = first;; arc = zarn_arcs_out(lexicon, zarn_arc_next_state(lexicon, arc)).value()) {
        const std::string input = zarn_arc_ilabel_text(lexicon, arc);
        if (input != "ε") words += (words.empty() ? "" : " ") + input;
        if (zarn_is_final(lexicon, zarn_arc_next_state(lexicon, arc))) {
          inputsOf[zarn_arc_olabel_text(lexicon, arc)] = words;
          break;
        }
      }
    }
    test::PathList composed;
    // The input words of the graph are chain numbers, and a chain may stand for several inputs or
    // for none. Hence the wider bound here and the cut by real words below.
    for (const auto& [pair, cost] : test::listPaths(*factors.graph, {.maxWords = 6})) {
      std::string input;
      std::istringstream chains(pair.first);
      for (std::string chain; chains >> chain;) {
        const std::string& words = inputsOf.at(chain);
        input += (input.empty() || words.empty() ? "" : " ") + words;
      }
      // Three blanks part four words, so "a b c" stays and "a b c d" is passed over.
      if (std::count(input.begin(), input.end(), ' ') >= 3 && !input.empty()) continue;
      if (std::count(pair.second.begin(), pair.second.end(), ' ') >= 3) continue;
      // Different chains can spell the same pair of input and output. The cheaper one counts:
      // costs of 2 and 1.5 leave 1.5.
      const auto [at, added] = composed.emplace(std::pair{input, pair.second}, cost);
      if (!added) at->second = std::min(at->second, cost);
    }
    EXPECT_TRUE(test::samePaths(test::listPaths(*t), composed));
  }
}

// The two arcs become one with weight 1 + 0.5 = 1.5. A blank goes before an output that is not ε,
// hence " x" with nothing after it.
TEST(FactorChains, JoinsOutputsAlongAPath) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "x", 1);
  zarn_add_arc(*t, 1, 2, "b", "ε", 0.5);
  zarn_add_final(*t, 2);
  const ChainFactors factors = zarn_factor_chains(*t);
  ASSERT_EQ(zarn_num_arcs(*factors.graph), 1U);
  EXPECT_STREQ(zarn_arc_ilabel_text(*factors.graph, 0), "1");
  EXPECT_STREQ(zarn_arc_olabel_text(*factors.graph, 0), " x");
  EXPECT_EQ(zarn_arc_weight(*factors.graph, 0), 1.5F);
  EXPECT_TRUE(zarn_is_final(*factors.graph, 1));
  // 0 -a:ε-> 1 -b:1-> 2, final, and back to 0.
  EXPECT_EQ(zarn_num_arcs(*factors.lexicon), 3U);
  EXPECT_STREQ(zarn_arc_olabel_text(*factors.lexicon, 1), "1");
  EXPECT_TRUE(zarn_is_final(*factors.lexicon, 2));
}

// Following the single arcs from 0 leads back to 0, so the factoring has to stop after one round,
// with one arc for the three.
TEST(FactorChains, EndsOnAPlainCycle) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "x", 1);
  zarn_add_arc(*t, 1, 2, "b", "y", 1);
  zarn_add_arc(*t, 2, 0, "c", "z", 1);
  zarn_add_final(*t, 0);
  const ChainFactors factors = zarn_factor_chains(*t);
  ASSERT_EQ(zarn_num_arcs(*factors.graph), 1U);
  EXPECT_STREQ(zarn_arc_olabel_text(*factors.graph, 0), " x y z");
}

TEST(Tests, AcceptorsSortedTextsAndWeightBits) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  EXPECT_TRUE(zarn_is_acceptor(*t));
  zarn_add_arc(*t, 0, 1, "b", "b", 0);
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  EXPECT_TRUE(zarn_is_acceptor(*t));
  {
    test::ConsoleCapture console;
    EXPECT_FALSE(zarn_check_sorted_text(*t, false));
    EXPECT_EQ(console.out, "label a comes before b\n");
  }
  zarn_sort_arcs_text(*t);
  EXPECT_TRUE(zarn_check_sorted_text(*t, true));
  zarn_add_arc(*t, 1, 2, "a", "b", 0);
  EXPECT_FALSE(zarn_is_acceptor(*t));
  EXPECT_FALSE(zarn_has_final_outputs(*t));

  // For these values the answer stays between 0 and 31. From 2^-10 to 2^-30 are 20 halvings, yet
  // it rises by 16, from 15 to 31; the large values, infinity and NaN give 0.
  EXPECT_EQ(zarn_weight_bits(1.0F / 1024), 15);
  EXPECT_EQ(zarn_weight_bits(64), 0);
  EXPECT_EQ(zarn_weight_bits(std::ldexp(1.0F, -30)), 31);
  EXPECT_EQ(zarn_weight_bits(1e30F), 0);
  EXPECT_EQ(zarn_weight_bits(std::numeric_limits<float>::infinity()), 0);
  EXPECT_EQ(zarn_weight_bits(std::numeric_limits<float>::quiet_NaN()), 0);
}

// The message goes through the console's sink, here one that passes it on to standard error with a mark.
class MarkedRelay final : public ConsoleSink {
 public:
  void write(Console, std::string_view text) override {
    // A string_view need not end in a NUL, so the length goes in as the precision, which printf
    // takes as an int.
    std::fprintf(stderr, "relayed:%.*s", static_cast<int>(text.size()), text.data());
  }
  void flush(Console) override {}
};

TEST(Tests, AFatalStopPrintsThroughTheConsoleAndExitsWithOne) {
  // The statement runs in a child process, so neither the exit nor the sink, which points at a
  // local object, touches the test program itself. EXPECT_EXIT matches the child's standard error,
  // which is why the relay writes there.
  EXPECT_EXIT(
      {
        MarkedRelay relay;
        consoleSetSink(&relay);
        zarn_fatal("stopped at %d\n", 7);
      },
      testing::ExitedWithCode(1), "relayed:stopped at 7");
}

TEST(Tests, UniformDistanceNoticesTwoWaysOfDifferentCost) {
  // The way over state 1 costs 1 + 2 = 3. A direct arc of 3 agrees with it, one of 2.5 does not.
  for (const float second : {3.0F, 2.5F}) {
    const RcPtr<dynatrans> t = zarn_dynatrans_new();
    zarn_add_arc(*t, 0, 1, "a", "a", 1);
    zarn_add_arc(*t, 1, 2, "a", "a", 2);
    zarn_add_arc(*t, 0, 2, "b", "b", second);
    UniformDistanceCheck check;
    check.seed(0, 0);
    zarn_visit_arcs(*t, [&](const zarn_trans& walked, uint32_t arc, uint32_t source, uint32_t target) {
      check.step(walked, arc, source, target);
    });
    EXPECT_EQ(check.uniform, second == 3.0F);
  }
}

// The starts 0 and 4 come first, then 3 from 0, 2 from 4, and 1 from 2. The arc from 3 to 2 counts
// as an arc but brings no new state.
TEST(Walks, VisitStartsFirstThenBreadthFirst) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_start(*t, 4);
  zarn_add_arc(*t, 4, 2, "a", "a", 0);
  zarn_add_arc(*t, 0, 3, "a", "a", 0);
  zarn_add_arc(*t, 2, 1, "a", "a", 0);
  zarn_add_arc(*t, 3, 2, "a", "a", 0);
  EXPECT_THAT(zarn_reachable_states(*t), ElementsAre(0U, 4U, 3U, 2U, 1U));
  std::vector<uint32_t> sorted;
  // Here the arcs come by the number of their source state: arc 1 leaves 0, arc 2 leaves 2, arc 3
  // leaves 3 and arc 0 leaves 4.
  zarn_visit_arcs_sorted(*t, [&](const zarn_trans&, uint32_t arc, uint32_t, uint32_t) { sorted.push_back(arc); });
  EXPECT_THAT(sorted, ElementsAre(1U, 2U, 3U, 0U));
  EXPECT_EQ(zarn_count_reachable_arcs(*t), 4U);
  EXPECT_EQ(zarn_count_reachable_states(*t), 5U);
}

TEST(Loops, AfterEveryWordOncePerState) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "w", 0);
  zarn_add_arc(*t, 0, 1, "b", "v", 0);
  zarn_add_arc(*t, 1, 2, "~c", "x", 0);
  zarn_add_arc(*t, 2, 3, "d", "ε", 0);
  LoopAfterWord loops{.into = t.get(), .input = "l", .output = "m", .weight = 1};
  // The steps add arcs to the transducer that is being walked. State 1 is entered by two words but
  // gets one loop, arc 4; the arc with input "~c" and the one with output ε bring none, so there
  // are five arcs after the walk.
  zarn_visit_arcs(*t, [&](const zarn_trans& walked, uint32_t arc, uint32_t source, uint32_t target) {
    loops.step(walked, arc, source, target);
  });
  EXPECT_EQ(zarn_num_arcs(*t), 5U);
  EXPECT_EQ(zarn_arc_prev_state(*t, 4), 1U);
  // One loop for each of the four states, also for state 1, which has one already: 5 + 4 = 9.
  zarn_add_self_loops_all(*t, "s", "s", 0);
  EXPECT_EQ(zarn_num_arcs(*t), 9U);
}

}  // namespace
}  // namespace vrn
