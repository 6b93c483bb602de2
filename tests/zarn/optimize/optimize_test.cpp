#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "../base/stored_forms.h"
#include "random_acceptors.h"
#include "support/counting_heap.h"
#include "support/fst_tools.h"
#include "support/trans_paths.h"
#include "zarn/base/tagged.h"
#include "zarn/graph/operations.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/determinize.h"
#include "zarn/optimize/minimize.h"
#include "zarn/optimize/push.h"
#include "zarn/optimize/reverse.h"

namespace vrn {
namespace {

using test::listPaths;
using test::samePaths;

RcPtr<dynatrans> chain(std::initializer_list<std::tuple<uint32_t, uint32_t, const char*, const char*, float>> arcs,
                       std::initializer_list<uint32_t> finals) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  for (const auto& [from, to, in, out, w] : arcs) zarn_add_arc(*t, from, to, in, out, w);
  for (const uint32_t f : finals) zarn_add_final(*t, f);
  return t;
}

struct ArcLine {
  uint32_t from, to;
  std::string in, out;
  float weight;
  auto operator<=>(const ArcLine&) const = default;
};

std::vector<ArcLine> arcsOf(const zarn_trans& t) {
  std::vector<ArcLine> lines;
  zarn_visit_arcs_sorted(t, [&](const zarn_trans&, uint32_t arc, uint32_t from, uint32_t to) {
    lines.push_back({from, to, zarn_arc_ilabel_text(t, arc), zarn_arc_olabel_text(t, arc), zarn_arc_weight(t, arc)});
  });
  return lines;
}

// No state has two arcs with one input, and none reads ε.
testing::AssertionResult deterministic(const zarn_trans& t) {
  for (const uint32_t state : zarn_reachable_states(t)) {
    std::set<uint32_t> labels;
    for (const uint32_t arc : zarn_arcs_out(t, state)) {
      const uint32_t label = zarn_arc_ilabel(t, arc);
      if (label == 0 || !labels.insert(label).second) {
        return testing::AssertionFailure() << "state " << state << " label " << zarn_arc_ilabel_text(t, arc);
      }
    }
  }
  return testing::AssertionSuccess();
}

// ---- Costs and pushing ----

TEST(Costs, TimesSaturatesAtInfinityAndPlusLetsNonPositiveCostsWin) {
  EXPECT_EQ(zarn_cost_times(9999999, 1), kInfiniteCost);
  EXPECT_EQ(zarn_cost_times(3, 4), 7);
  EXPECT_EQ(zarn_cost_times(kInfiniteCost, -5), kInfiniteCost);
  EXPECT_EQ(zarn_cost_plus(0.5, -2, 0), 0);
  EXPECT_EQ(zarn_cost_plus(3, 2, 0), 2);
  EXPECT_EQ(zarn_cost_plus(3, 2, 1), -1);
}

TEST(StateQueue, QueuesEachStateOnceAndRefusesBadIds) {
  StateQueue queue(4);
  EXPECT_EQ(zarn_queue_push(queue, 2), 1U);
  EXPECT_EQ(zarn_queue_push(queue, 2), 1U);
  EXPECT_EQ(zarn_queue_push(queue, 0), 1U);
  EXPECT_EQ(zarn_queue_push(queue, 4), 0xFFFFFFFFU);
  EXPECT_EQ(zarn_queue_pop(queue), 2U);
  EXPECT_EQ(zarn_queue_push(queue, 2), 1U);
  EXPECT_EQ(zarn_queue_pop(queue), 0U);
  EXPECT_EQ(zarn_queue_pop(queue), 2U);
  EXPECT_EQ(zarn_queue_pop(queue), 0xFFFFFFFFU);
}

TEST(Push, MovesWeightsToTheStartAndKeepsPathsThroughIt) {
  const RcPtr<dynatrans> line = chain({{0, 1, "a", "a", 1}, {1, 2, "b", "b", 2}, {2, 3, "c", "c", 0}}, {2});
  ASSERT_EQ(zarn_push_weights(*line), line.get());
  EXPECT_EQ(zarn_arc_weight(*line, 0), 3);
  EXPECT_EQ(zarn_arc_weight(*line, 1), 0);
  // State 3 reaches no final state: its arc has nothing to move.
  EXPECT_EQ(zarn_arc_weight(*line, 2), 0);

  // 0 -a/1-> 1 -b/2-> 0 with 1 final: "a b a" costs 4 before and after.
  const RcPtr<dynatrans> loop = chain({{0, 1, "a", "a", 1}, {1, 0, "b", "b", 2}}, {1});
  const test::PathList before = listPaths(*loop);
  zarn_push_weights(*loop);
  EXPECT_TRUE(samePaths(before, listPaths(*loop)));
  EXPECT_EQ(before.at({"a b a", "a b a"}), 4);
}

TEST(Push, KeepsEveryPathCostAndLeavesOtherStatesNothingToPay) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const RcPtr<dynatrans> t = test::randomTransducer(seed, {.extraStarts = seed % 3 == 0});
    const test::PathList before = listPaths(*t);
    zarn_push_weights(*t);
    EXPECT_TRUE(samePaths(before, listPaths(*t)));
    for (const auto& [state, distance] : test::costsToEnd(*t)) {
      if (!zarn_is_start(*t, state)) {
        EXPECT_NEAR(distance, 0, 1e-4) << state;
      }
    }
  }
}

TEST(Push, EqualsThePublicPushWhereTheStartIsNotReentered) {
  const test::TempDir dir;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    const RcPtr<dynatrans> t = test::randomAcceptor(seed, {.epsilons = false});
    for (const uint32_t f : zarn_final_states(*t)) zarn_set_final_weight(*t, f, 0);
    // Connected: every state reaches a final one.
    zarn_add_final(*t, 2);
    const std::string theirs = dir / "pushed.fst";
    test::runTool("fstpush --push_weights " + test::compileFst(dir, "t", *t) + " " + theirs);
    zarn_push_weights(*t);
    EXPECT_TRUE(test::fstEquivalent(test::compileFst(dir, "ours", *t), theirs, true));
    const RcPtr<dynatrans> back =
        test::readNumericAtt(test::runTool("fstprint " + theirs), zarn_input_symbols(*t), zarn_output_symbols(*t));
    std::vector<ArcLine> a = arcsOf(*t);
    std::vector<ArcLine> b = arcsOf(*back);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(std::tie(a[i].from, a[i].to, a[i].in), std::tie(b[i].from, b[i].to, b[i].in));
      EXPECT_NEAR(a[i].weight, b[i].weight, 1e-4);
    }
  }
}

// An impossible weight, the library's or the float's, is no path: determinizing, minimizing and pushing keep it
// impossible and make no number out of it; a machine with no final state keeps its weights.
TEST(ImpossibleWeights, StayImpossible) {
  for (const float impossible : {kInfiniteCost, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(impossible);
    const RcPtr<dynatrans> t = chain({{0, 1, "a", "a", impossible}, {0, 2, "b", "b", 1}}, {1, 2});
    for (const TransPtr& view : {zarn_determinize(*t, kDefaultQuantum), zarn_minimize(*t)}) {
      const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(*view);
      for (const uint32_t f : zarn_final_states(*copy)) EXPECT_FALSE(std::isnan(zarn_final_weight(*copy, f))) << f;
      zarn_visit_arcs(*copy, [&](const zarn_trans&, uint32_t arc, uint32_t, uint32_t) {
        const float w = zarn_arc_weight(*copy, arc);
        EXPECT_TRUE(w == 1 || w >= kInfiniteCost) << w;
      });
    }
    const RcPtr<dynatrans> pushed = zarn_copy_shared_symbols(*t);
    zarn_push_weights(*pushed);
    EXPECT_GE(zarn_arc_weight(*pushed, 0), kInfiniteCost);
    EXPECT_EQ(zarn_arc_weight(*pushed, 1), 1);
  }
  const RcPtr<dynatrans> endless = chain({{0, 1, "a", "a", 1}, {1, 2, "b", "b", 2}}, {});
  zarn_push_weights(*endless);
  EXPECT_EQ(arcsOf(*endless), (std::vector<ArcLine>{{0, 1, "a", "a", 1}, {1, 2, "b", "b", 2}}));
}

// ---- Reversal ----

TEST(ReversedCopy, TurnsArcsRoundBehindANewStart) {
  const RcPtr<dynatrans> t = chain({{0, 1, "a", "x", 1}}, {1});
  const RcPtr<dynatrans> r = zarn_reversed_copy(*t);
  EXPECT_EQ(arcsOf(*r), (std::vector<ArcLine>{{1, 0, "a", "x", 1}, {2, 1, "ε", "ε", 0}}));
  EXPECT_EQ(std::vector<uint32_t>(zarn_start_states(*r).begin(), zarn_start_states(*r).end()), std::vector{2U});
  EXPECT_TRUE(zarn_is_final(*r, 0));

  const RcPtr<dynatrans> dead = chain({{0, 1, "a", "x", 1}}, {});
  EXPECT_EQ(zarn_num_arcs(*zarn_reversed_copy(*dead)), 0U);

  const RcPtr<dynatrans> words = chain({{0, 1, "a", "one two three", 0}}, {1});
  EXPECT_EQ(arcsOf(*zarn_reversed_copy(*words))[0].out, "three two one");
}

TEST(ReversedCopy, EqualsThePublicReversalAndWalksAReenteredStartOnce) {
  const test::TempDir dir;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    // The chain of every random transducer leads back into its start.
    const RcPtr<dynatrans> t = test::randomTransducer(seed, {.multiWordOutputs = false, .finalOutputs = false});
    for (const uint32_t f : zarn_final_states(*t)) zarn_set_final_weight(*t, f, 0);
    const RcPtr<dynatrans> r = zarn_reversed_copy(*t);
    EXPECT_EQ(zarn_num_arcs(*r), zarn_count_reachable_arcs(*t) + zarn_final_states(*t).size());
    const std::string theirs = dir / "reversed.fst";
    test::runTool("fstreverse " + test::compileFst(dir, "t", *t) + " " + theirs);
    EXPECT_TRUE(test::fstEquivalent(test::compileFst(dir, "ours", *r), theirs, true));
  }
}

// ---- Determinization ----

TEST(Determinize, DelaysOutputsAndWeightsAsTheExamplesShow) {
  const RcPtr<dynatrans> split = chain({{0, 1, "a", "x", 1}, {0, 2, "a", "y", 2}}, {1, 2});
  const TransPtr d = zarn_determinize(*split, kDefaultQuantum);
  EXPECT_EQ(zarn_type_name(*d), std::string("determinized transducer"));
  {
    const SubsetView start = zarn_determinized_subset(*d, 0);
    EXPECT_EQ(start.count, 1U);
  }
  const std::vector<ArcLine> arcs = arcsOf(*zarn_copy_shared_symbols(*d));
  ASSERT_EQ(arcs.size(), 1U);
  EXPECT_EQ(arcs[0].in, "a");
  EXPECT_EQ(arcs[0].out, "ε");
  EXPECT_EQ(arcs[0].weight, 1);
  // Both targets are final; the cheaper one gives the output.
  EXPECT_STREQ(zarn_final_output(*d, 1), "x");
  EXPECT_EQ(zarn_final_weight(*d, 1), 0);
  EXPECT_EQ(zarn_determinized_subset(*d, 1).count, 0xFFFFFFFFU);
  EXPECT_EQ(zarn_num_arcs(*zarn_copy_shared_symbols(*zarn_determinize_pairs(*split, kDefaultQuantum))), 2U);

  const std::pair<const char*, const char*> kShared[] = {
      {"x y", "x z"},   // one whole word in common
      {"x", "x y"},     // the first has no blank
      {"ab c", "abd"},  // no whole word in common
  };
  const char* kArcOutput[] = {"x", "ε", "ε"};
  for (size_t i = 0; i < std::size(kShared); ++i) {
    const RcPtr<dynatrans> t = chain(
        {{0, 1, "a", kShared[i].first, 0}, {0, 2, "a", kShared[i].second, 0}, {1, 3, "b", "ε", 0}, {2, 3, "c", "ε", 0}},
        {3});
    const TransPtr view = zarn_determinize(*t, kDefaultQuantum);
    ArcIter walk = zarn_arcs_out(*view, 0);
    ASSERT_FALSE(walk.done());
    EXPECT_STREQ(zarn_arc_olabel_text(*view, walk.value()), kArcOutput[i]) << i;
    EXPECT_TRUE(samePaths(listPaths(*t), listPaths(*view))) << i;
  }
}

TEST(Determinize, QuantisedResidualsShareAState) {
  // Two ways to the same pair of states whose residual weights differ by less than half a quantum.
  const RcPtr<dynatrans> t = chain({{0, 1, "a", "a", 0},
                                    {0, 2, "a", "a", 0.0004F},
                                    {0, 1, "b", "b", 0},
                                    {0, 2, "b", "b", 0},
                                    {1, 5, "c", "c", 0},
                                    {2, 5, "d", "d", 0}},
                                   {5});
  EXPECT_EQ(zarn_num_states(*zarn_determinize(*t, kDefaultQuantum)), 3U);
  EXPECT_EQ(zarn_num_states(*zarn_determinize(*t, 1e-6F)), 4U);
}

TEST(Determinize, FinalityThroughEpsilonsCarriesTheOutput) {
  const RcPtr<dynatrans> t = chain({{0, 1, "a", "ε", 1}, {1, 2, "ε", "o", 0.5}}, {2});
  const TransPtr d = zarn_determinize(*t, kDefaultQuantum);
  const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(*d);
  ASSERT_EQ(zarn_num_states(*copy), 2U);
  EXPECT_TRUE(zarn_is_final(*copy, 1));
  EXPECT_STREQ(zarn_final_output(*copy, 1), "o");
  EXPECT_EQ(zarn_final_weight(*copy, 1), 0.5);
}

TEST(Determinize, CheaperFinalElementGivesWeightAndOutputTogether) {
  // Two finals in one subset: the dearer says "w", the cheaper says nothing.
  const RcPtr<dynatrans> t = chain({{0, 1, "a", "ε", 0}, {0, 2, "a", "ε", 0}}, {1, 2});
  zarn_set_final_output(*t, 1, "w");
  zarn_set_final_weight(*t, 1, 2);
  zarn_set_final_weight(*t, 2, 1);
  const TransPtr d = zarn_determinize(*t, kDefaultQuantum);
  // State 1 is discovered when state 0 is expanded, and not final before it is asked about.
  EXPECT_FALSE(zarn_is_final(*d, 1));
  { ArcIter walk = zarn_arcs_out(*d, 0); }
  ASSERT_TRUE(zarn_is_final(*d, 1));
  EXPECT_EQ(zarn_final_weight(*d, 1), 1);
  EXPECT_EQ(zarn_final_output(*d, 1), nullptr);
}

TEST(Determinize, StartlessOperandGivesAnEmptyDynamicTransducer) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_remove_start(*t, 0);
  EXPECT_EQ(zarn_determinize(*t, kDefaultQuantum)->kind(), TransKind::Dynamic);
}

TEST(Determinize, ExpandsOnlyWhatIsAsked) {
  const RcPtr<dynatrans> t = test::randomAcceptor(3);
  const TransPtr d = zarn_determinize(*t, kDefaultQuantum);
  const auto& view = static_cast<const detrans&>(*d);
  EXPECT_EQ(zarn_num_states(view.result()), 1U);
  { ArcIter walk = zarn_arcs_out(*d, 0); }
  EXPECT_GT(zarn_num_states(view.result()), 1U);
  EXPECT_NE(zarn_determinized_subset(*d, 1).count, 0xFFFFFFFFU);
  EXPECT_TRUE(zarn_describe(*d)->starts_with("Detrans memory detail in bytes."));
}

// Two words of one sound on a loop (state 0 start and final): every turn would owe more words, so the view stops and
// says why; so it does when two readings part on loops of their own, by different words or by words of different
// number. The same ambiguity with no loop after it, or with a loop that writes nothing, or told apart by the word
// ends, comes out whole.
// Weights that part on every turn of a loop stop the view. A loop that reads nothing, a dearer arc beside a cheaper
// one of the same label and target, or a dearer path around loops whose two sides cost differently, is never what a
// subset pays, however far its residuals have grown: such machines come out whole, as the public tools make them.
TEST(Determinize, StopsOnlyWhereWeightsDriftApart) {
  struct Case {
    const char* name;
    RcPtr<dynatrans> t;
    bool stops;
  };
  const Case cases[] = {
      {"loops of different cost",
       chain({{0, 1, "a", "a", 1}, {1, 1, "a", "a", 1}, {0, 2, "a", "a", 2}, {2, 2, "a", "a", 3}}, {1, 2}), true},
      {"a silent loop",
       chain({{0, 1, "a", "a", 0}, {0, 2, "a", "a", 20}, {1, 3, "b", "b", 0}, {2, 3, "c", "c", 0}, {3, 3, "ε", "ε", 1}},
             {3}),
       false},
      {"a dearer twin of a loop",
       chain({{0, 1, "a", "a", 0},
              {0, 2, "a", "a", 20},
              {1, 1, "a", "a", 1},
              {1, 1, "a", "a", 2},
              {2, 2, "a", "a", 1},
              {1, 3, "b", "b", 0},
              {2, 3, "c", "c", 0}},
             {3}),
       false},
      // After "a" the path through 5 owes 20 and never more: the loop 1 3 1 costs 5 a turn where 5 6 5 costs 0, but
      // the loop 1 2 1 beside it costs 0 too, and that is the one the subsets pay.
      {"a dearer path around a drifting loop",
       chain({{0, 1, "a", "a", 0},
              {0, 5, "a", "a", 20},
              {1, 2, "a", "a", 0},
              {1, 3, "a", "a", 5},
              {2, 1, "b", "b", 0},
              {3, 1, "b", "b", 0},
              {5, 6, "a", "a", 0},
              {6, 5, "b", "b", 0},
              {1, 7, "c", "c", 0},
              {5, 7, "d", "d", 0}},
             {7}),
       false},
  };
  const test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TransPtr d = zarn_determinize(*c.t, kDefaultQuantum);
    zarn_num_states(*d);
    EXPECT_EQ(zarnCode(zarn_determinize_failure(*d)), c.stops ? 0x14000006U : 0U);
    if (c.stops) {
      // The caller's bound on how often one set of states comes back ends it, once a residual has passed 16.
      const TransPtr early = zarn_determinize(*c.t, kDefaultQuantum, {.mostReturns = 10});
      zarn_num_states(*early);
      EXPECT_NE(zarn_determinize_status(*early).message().find("came back with new residual weights 11 times"),
                std::string_view::npos);
      EXPECT_LT(zarn_num_states(static_cast<const detrans&>(*early).result()), 40U);
      continue;
    }
    const RcPtr<dynatrans> ours = zarn_copy_shared_symbols(*d);
    EXPECT_TRUE(deterministic(*ours));
    EXPECT_TRUE(samePaths(listPaths(*c.t), listPaths(*d)));
    test::runTool("fstrmepsilon " + test::compileFst(dir, "t", *c.t) + " | fstdeterminize - " + dir / "theirs.fst");
    EXPECT_TRUE(test::fstEquivalent(test::compileFst(dir, "ours", *ours), dir / "theirs.fst", false));
    const std::string info = test::runTool("fstinfo " + dir / "theirs.fst" + " | grep '^# of states'");
    EXPECT_EQ(std::stoul(info.substr(info.find_last_of(' ') + 1)), zarn_count_reachable_states(*ours));
  }
}

TEST(Determinize, StopsOnALoopThatGivesOneInputTwoOutputs) {
  struct Case {
    const char* name;
    RcPtr<dynatrans> t;
    bool stops;
  };
  const Case cases[] = {
      {"loop", chain({{0, 0, "a", "x", 0}, {0, 0, "a", "y", 1}}, {0}), true},
      {"loop through word ends shared",
       chain({{0, 1, "a", "x", 0}, {0, 2, "a", "y", 0}, {1, 3, "b", "ε", 0}, {2, 3, "b", "ε", 0}, {3, 0, "#0", "ε", 0}},
             {0}),
       true},
      {"readings part on loops",
       chain({{0, 1, "a", "x", 0}, {0, 2, "a", "y", 0}, {1, 1, "b", "z", 0}, {2, 2, "b", "z", 0}}, {1, 2}), true},
      {"loops of more and fewer words",
       chain({{0, 1, "a", "ε", 0},
              {0, 2, "a", "ε", 0},
              {1, 1, "b", "x", 0},
              {2, 2, "b", "x x", 0},
              {1, 3, "c", "ε", 0},
              {2, 4, "d", "ε", 0}},
             {3, 4}),
       true},
      {"no loop", chain({{0, 1, "a", "x", 0}, {0, 1, "a", "y", 1}}, {1}), false},
      {"silent loop", chain({{0, 1, "a", "x", 0}, {0, 1, "a", "y", 1}, {1, 1, "b", "ε", 0}}, {1}), false},
      {"told apart", chain({{0, 1, "a", "x", 0}, {0, 2, "a", "y", 0}, {1, 0, "#0", "ε", 0}, {2, 0, "#1", "ε", 0}}, {0}),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TransPtr d = zarn_determinize(*c.t, kDefaultQuantum);
    zarn_num_states(*d);
    EXPECT_EQ(zarnCode(zarn_determinize_failure(*d)), c.stops ? 0x14000006U : 0U);
    const TransPtr m = zarn_minimize(*c.t);
    zarn_num_states(*m);
    EXPECT_EQ(zarnCode(zarn_determinize_failure(*m)), c.stops ? 0x14000006U : 0U);
    if (!c.stops) {
      EXPECT_TRUE(deterministic(*zarn_copy_shared_symbols(*d)));
    }
  }
  // What is determinizable keeps its readings.
  const RcPtr<dynatrans> apart = cases[6].t;
  EXPECT_TRUE(samePaths(listPaths(*apart), listPaths(*zarn_determinize(*apart, kDefaultQuantum))));
  EXPECT_EQ(zarn_determinize_failure(*cases[0].t), ZarnError::Ok) << "not a view";
}

TEST(EpsClosure, EndsOnANegativeCycle) {
  const RcPtr<dynatrans> t = chain({{0, 1, "ε", "ε", -1}, {1, 0, "ε", "ε", -1}, {1, 2, "a", "a", 0}}, {2});
  const detrans_subset closure = zarn_eps_closure(*t, {{0, String("ε"), 0}});
  EXPECT_EQ(closure.size(), 2U);
  EXPECT_EQ(zarn_eps_closure_paths(*t, {{0, String("ε"), 0}}).size(), 3U);
}

// ---- The stored form ----

std::string formOf(const zarn_trans& t) {
  return test::writtenBy([&](ByteStream& stream) { return zarn_write(t, stream); });
}

TransPtr readForm(const std::string& bytes, ZarnCode& code) {
  const std::string head = "Zarn\ndeterminized transducer\n";
  if (bytes.compare(0, head.size(), head) != 0) return nullptr;
  const RcPtr<ByteStream> stream = streamFromString(std::string_view(bytes).substr(head.size()));
  return splitZarnCode(readDetrans(*stream, nullptr, nullptr), code);
}

TEST(DeterminizeForm, ReadsBackPendingSubsetsAndGoesOnExpanding) {
  const RcPtr<dynatrans> t = chain(
      {{0, 1, "a", "x y", 1}, {0, 2, "a", "x z", 2}, {1, 3, "b", "ε", 0}, {2, 3, "d", "w", 0.5}, {3, 4, "c", "ε", 0}},
      {3, 4});
  const TransPtr d = zarn_determinize(*t, kDefaultQuantum);
  { ArcIter walk = zarn_arcs_out(*d, 0); }
  const std::string bytes = formOf(*d);
  EXPECT_TRUE(bytes.starts_with("Zarn\ndeterminized transducer\nversion 1\n"));
  EXPECT_NE(bytes.find("1 y 0.000000\n"), std::string::npos) << bytes;
  ZarnCode code = 1;
  const TransPtr back = readForm(bytes, code);
  ASSERT_TRUE(back) << std::hex << code;
  EXPECT_EQ(formOf(*back), bytes);
  EXPECT_TRUE(samePaths(listPaths(*t), listPaths(*back)));

  // The oldest form: no version line, no sorted number.
  std::string oldest = bytes;
  oldest.erase(oldest.find("version 1\n"), 10);
  oldest.erase(oldest.find("transducer\n") + 11, 2);
  const TransPtr old = readForm(oldest, code);
  ASSERT_TRUE(old) << std::hex << code;
  EXPECT_TRUE(samePaths(listPaths(*t), listPaths(*old)));

  // Once every state is made, the view is stored without subsets.
  zarn_num_states(*d);
  const TransPtr whole = readForm(formOf(*d), code);
  ASSERT_TRUE(whole) << std::hex << code;
  EXPECT_TRUE(samePaths(listPaths(*t), listPaths(*whole)));

  test::forEveryDamage(bytes, [](ByteStream& stream) {
    String tag;
    if (failed(readZarnHead(stream, tag)) || tag != "determinized transducer") return;
    const ZarnOr<TransPtr> read = readDetrans(stream, nullptr, nullptr);
    if (!read.ok()) {
      EXPECT_NE(zarnCode(read), kZarnOk);
      return;
    }
    ASSERT_TRUE(*read);
    listPaths(**read, {.maxWords = 2});
  });
}

// ---- Against the public tools ----

struct Family {
  const char* name;
  test::AcceptorShape shape;
};
const Family kFamilies[] = {
    {"acyclic weighted", {.acyclic = true, .weighted = true}},
    {"cyclic unweighted", {.acyclic = false, .weighted = false}},
    // States of some twenty arcs each, which many subsets share.
    {"dense acyclic weighted", {.acyclic = true, .weighted = true, .states = 6, .arcs = 120}},
    {"dense cyclic unweighted", {.acyclic = false, .weighted = false, .states = 6, .arcs = 120}},
};

TEST(Determinize, EqualsThePublicDeterminization) {
  const test::TempDir dir;
  for (const Family& family : kFamilies) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::string(family.name) + " " + std::to_string(seed));
      const RcPtr<dynatrans> t = test::randomAcceptor(seed, family.shape);
      const RcPtr<dynatrans> ours = zarn_copy_shared_symbols(*zarn_determinize(*t, kDefaultQuantum));
      EXPECT_TRUE(deterministic(*ours));
      const std::string in = test::compileFst(dir, "t", *t);
      test::runTool("fstrmepsilon --connect=false " + in + " | fstdeterminize - " + dir / "theirs.fst");
      EXPECT_TRUE(test::fstEquivalent(test::compileFst(dir, "ours", *ours), dir / "theirs.fst", false));
      if (!family.shape.weighted) {
        const std::string info = test::runTool("fstinfo " + dir / "theirs.fst" + " | grep '^# of states'");
        EXPECT_EQ(std::stoul(info.substr(info.find_last_of(' ') + 1)), zarn_count_reachable_states(*ours));
      }
      // Kept apart by target, the moves still give every path at its cheapest.
      if (family.shape.acyclic) {
        EXPECT_TRUE(samePaths(listPaths(*t, {.maxWords = 6}),
                              listPaths(*zarn_determinize_pairs(*t, kDefaultQuantum), {.maxWords = 6})));
      }
    }
  }
}

// Cyclic ones unweighted: a weighted cycle need not be determinizable.
TEST(Determinize, FunctionalTransducersKeepTheirRelation) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    const RcPtr<dynatrans> t =
        test::randomAcceptor(seed, {.acyclic = seed % 2 == 0, .weighted = seed % 2 == 0, .functional = true});
    const TransPtr d = zarn_determinize(*t, kDefaultQuantum);
    EXPECT_TRUE(samePaths(listPaths(*t, {.maxWords = 4}), listPaths(*d, {.maxWords = 4})));
    EXPECT_TRUE(deterministic(*d));
  }
}

TEST(RemoveEpsilons, BypassesAStateThatOnlyEpsilonsEnter) {
  const RcPtr<dynatrans> t = chain({{0, 1, "ε", "ε", 1}, {1, 2, "a", "y", 2}}, {2});
  EXPECT_EQ(zarn_remove_epsilons(*t), 0U);
  EXPECT_EQ(arcsOf(*t), (std::vector<ArcLine>{{0, 2, "a", "y", 3}}));
  EXPECT_TRUE(zarn_arcs_out(*t, 1).done());
  EXPECT_TRUE(zarn_arcs_in(*t, 1).done());

  // Asked for the input side alone, an ε input that writes goes too, its output joined to what follows.
  const RcPtr<dynatrans> written = chain({{0, 1, "ε", "x", 1}, {1, 2, "a", "y", 2}}, {2});
  EXPECT_EQ(zarn_remove_epsilon_inputs(*written), 0U);
  EXPECT_EQ(arcsOf(*written), (std::vector<ArcLine>{{0, 2, "a", "x y", 3}}));

  // Without ε inputs nothing changes, an unreachable final state included.
  const RcPtr<dynatrans> plain = chain({{0, 1, "a", "ε", 1}}, {1, 5});
  zarn_remove_epsilons(*plain);
  EXPECT_TRUE(zarn_is_final(*plain, 5));
}

// An ε input that writes a word is a step of the path like any other: it, and a loop of them, stay. What silent arcs
// lead to at a final state, its weight and its output, the state they leave from takes.
TEST(RemoveEpsilons, KeepsArcsThatWriteAndWhatFinalStatesAdd) {
  const RcPtr<dynatrans> writes = chain({{0, 1, "ε", "x", 1}, {1, 1, "ε", "y", 0.5}}, {1});
  zarn_set_final_weight(*writes, 1, 0.5);
  const test::PathList before = listPaths(*writes);
  zarn_remove_epsilons(*writes);
  EXPECT_TRUE(samePaths(before, listPaths(*writes)));
  EXPECT_EQ(before.at({"", "x y"}), 2);

  const RcPtr<dynatrans> ends = chain({{0, 1, "a", "x", 1}, {1, 2, "ε", "ε", 0.25}}, {2});
  zarn_set_final_weight(*ends, 2, 0.5);
  zarn_set_final_output(*ends, 2, "w");
  zarn_remove_epsilons(*ends);
  EXPECT_EQ(arcsOf(*ends), (std::vector<ArcLine>{{0, 1, "a", "x", 1}}));
  ASSERT_TRUE(zarn_is_final(*ends, 1));
  EXPECT_EQ(zarn_final_weight(*ends, 1), 0.75);
  EXPECT_STREQ(zarn_final_output(*ends, 1), "w");
}

TEST(RemoveEpsilons, EqualsThePublicRemovalOnAcceptors) {
  const test::TempDir dir;
  for (const Family& family : kFamilies) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::string(family.name) + " " + std::to_string(seed));
      const RcPtr<dynatrans> t = test::randomAcceptor(seed, family.shape);
      const std::string in = test::compileFst(dir, "t", *t);
      const test::PathList before = listPaths(*t, {.maxWords = 4});
      zarn_remove_epsilons(*t);
      for (const uint32_t state : zarn_reachable_states(*t)) {
        for (const uint32_t arc : zarn_arcs_out(*t, state)) EXPECT_NE(zarn_arc_ilabel(*t, arc), 0U);
      }
      EXPECT_TRUE(samePaths(before, listPaths(*t, {.maxWords = 4})));
      test::runTool("fstrmepsilon " + in + " " + dir / "theirs.fst");
      EXPECT_TRUE(test::fstEquivalent(test::compileFst(dir, "ours", *t), dir / "theirs.fst", true));
    }
  }
}

// ---- Minimization ----

TEST(Minimize, EqualsThePublicMinimization) {
  const test::TempDir dir;
  for (const Family& family : kFamilies) {
    for (uint32_t seed = 1; seed <= 10; ++seed) {
      SCOPED_TRACE(std::string(family.name) + " " + std::to_string(seed));
      const RcPtr<dynatrans> t = test::randomAcceptor(seed, family.shape);
      const RcPtr<dynatrans> ours = zarn_copy_shared_symbols(*zarn_minimize(*t));
      EXPECT_TRUE(deterministic(*ours));
      const std::string in = test::compileFst(dir, "t", *t);
      test::runTool("fstrmepsilon " + in + " | fstdeterminize | fstminimize | fstconnect - " + dir / "theirs.fst");
      EXPECT_TRUE(test::fstEquivalent(test::compileFst(dir, "ours", *ours), dir / "theirs.fst", false));
      if (!family.shape.weighted) {
        const std::string info = test::runTool("fstinfo " + dir / "theirs.fst" + " | grep '^# of states'");
        EXPECT_EQ(std::stoul(info.substr(info.find_last_of(' ') + 1)), zarn_count_reachable_states(*ours));
      }
    }
  }
}

// A list of words, each a path of its own from the start to one final state.
RcPtr<dynatrans> wordList(uint32_t words) {
  std::mt19937 random(5);
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_final(*t, 1);
  uint32_t next = 2;
  for (uint32_t word = 0; word < words; ++word) {
    uint32_t from = 0;
    for (uint32_t length = 3 + random() % 4; length != 0; --length) {
      const uint32_t to = length == 1 ? 1 : next++;
      const std::string letter(1, static_cast<char>('a' + random() % 20));
      zarn_add_arc(*t, from, to, letter.c_str(), letter.c_str(), static_cast<float>(random() % 8));
      from = to;
    }
  }
  return t;
}

// Minimizing passes through several machines of about the size of its input. Each goes once the next has been copied
// out of it, and an editable input is read as it stands, so that the peak stays a small multiple of the input (the
// bytes of an editable copy of it).
TEST(Minimize, HoldsFewOfItsStagesAtOnce) {
  const RcPtr<dynatrans> words = wordList(1000);
  size_t input = 0;
  size_t peak = 0;
  {
    const test::CountingHeap heap;
    const RcPtr<dynatrans> copy = zarn_copy_shared_symbols(*words);
    input = heap.liveBytes();
  }
  {
    const test::CountingHeap heap;
    TransPtr minimal = zarn_minimize(*words);
    const RcPtr<dynatrans> made = zarn_copy_shared_symbols(*minimal);
    minimal = nullptr;
    peak = heap.peakBytes();
  }
  // Holding every stage to the end took five times the input, and letting them go but copying the input three.
  EXPECT_LT(static_cast<double>(peak), 2.8 * static_cast<double>(input));
}

TEST(Minimize, KeepsFinalWeightsAndLeavesFinalOutputsAlone) {
  const RcPtr<dynatrans> t = chain({{0, 1, "a", "x", 1}, {0, 2, "b", "x", 1}}, {1, 2});
  zarn_set_final_weight(*t, 1, 2);
  zarn_set_final_weight(*t, 2, 2);
  const TransPtr m = zarn_minimize(*t);
  EXPECT_TRUE(samePaths(listPaths(*t), listPaths(*m)));
  EXPECT_EQ(zarn_count_reachable_states(*m), 2U);
  // Minimizing again keeps them too.
  EXPECT_TRUE(samePaths(listPaths(*t), listPaths(*zarn_minimize(*m))));

  zarn_set_final_output(*t, 1, "w");
  EXPECT_EQ(zarn_minimize(*t).get(), t.get());
}

TEST(Minimize, InputProjectionReadsEpsilonMarksAsEpsilon) {
  const RcPtr<dynatrans> t = chain({{0, 1, "a", "x", 1}, {1, 2, "εL", "y", 0}, {0, 3, "a", "z", 0}}, {2, 3});
  const TransPtr m = zarn_minimized_input_projection(*t);
  EXPECT_EQ(listPaths(*m), (test::PathList{{{"a", "a"}, 0}}));
}

}  // namespace
}  // namespace vrn
