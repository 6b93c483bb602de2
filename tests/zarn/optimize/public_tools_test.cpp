// Reversal, ε-removal, pushing and minimization against the public finite-state tools, on many small seeded random
// machines: every path must keep its cost, and a minimal machine must have as many states as theirs.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "random_acceptors.h"
#include "support/fst_tools.h"
#include "support/trans_paths.h"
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

constexpr uint32_t kCases = 300;
constexpr test::PathOptions kWords{.maxWords = 4};

// 2 to 7 states, ε on either side, weights in quarters, final weights, loops back into the start, and now and then a
// second start state.
RcPtr<dynatrans> randomCase(uint32_t seed) {
  const uint32_t states = 2 + seed % 6;
  return test::randomTransducer(seed, {.states = states,
                                       .arcs = 2 * states + seed % 4,
                                       .multiWordOutputs = false,
                                       .finalOutputs = false,
                                       .extraStarts = seed % 7 == 0});
}

// Weighted acceptors of 2 to 7 states with ε, cyclic for odd seeds.
RcPtr<dynatrans> randomAcceptorCase(uint32_t seed) {
  const uint32_t states = 2 + seed % 6;
  return test::randomAcceptor(seed, {.acyclic = seed % 2 == 0, .states = states, .arcs = 2 * states + 2 + seed % 5});
}

// The tools' result for each machine, over the machine's tables; null where the tools failed.
std::vector<RcPtr<dynatrans>> theirs(const std::vector<RcPtr<dynatrans>>& machines, const std::string& pipeline) {
  const test::TempDir dir;
  std::vector<std::string> atts;
  for (const RcPtr<dynatrans>& t : machines) atts.push_back(test::numericAtt(*t));
  std::vector<RcPtr<dynatrans>> results;
  const std::vector<std::optional<std::string>> texts = test::runOnEach(dir, atts, pipeline);
  for (size_t i = 0; i < machines.size(); ++i) {
    results.push_back(
        texts[i] ? test::readNumericAtt(*texts[i], zarn_input_symbols(*machines[i]), zarn_output_symbols(*machines[i]))
                 : RcPtr<dynatrans>());
  }
  return results;
}

std::vector<RcPtr<dynatrans>> cases(RcPtr<dynatrans> (*make)(uint32_t)) {
  std::vector<RcPtr<dynatrans>> machines;
  for (uint32_t seed = 1; seed <= kCases; ++seed) machines.push_back(make(seed));
  return machines;
}

// The seeds whose check failed, with the first few reasons.
struct Disagreements {
  std::vector<uint32_t> seeds;
  std::string reasons;

  void check(uint32_t seed, const testing::AssertionResult& result) {
    if (result) return;
    seeds.push_back(seed);
    if (seeds.size() <= 3) reasons += "seed " + std::to_string(seed) + ": " + result.message() + "\n";
  }
};

TEST(PublicTools, ReversalKeepsEveryPathAsTheToolsReverseIt) {
  const std::vector<RcPtr<dynatrans>> machines = cases(randomCase);
  const std::vector<RcPtr<dynatrans>> reversed = theirs(machines, "fstreverse");
  Disagreements disagree;
  for (uint32_t i = 0; i < kCases; ++i) {
    ASSERT_TRUE(reversed[i]) << i + 1;
    disagree.check(i + 1,
                   samePaths(listPaths(*reversed[i], kWords), listPaths(*zarn_reversed_copy(*machines[i]), kWords)));
  }
  EXPECT_EQ(disagree.seeds.size(), 0U) << disagree.reasons;
}

TEST(PublicTools, EpsilonRemovalKeepsEveryPathAndLeavesNoSilentArc) {
  const std::vector<RcPtr<dynatrans>> machines = cases(randomCase);
  const std::vector<RcPtr<dynatrans>> removed = theirs(machines, "fstrmepsilon");
  Disagreements disagree;
  for (uint32_t i = 0; i < kCases; ++i) {
    ASSERT_TRUE(removed[i]) << i + 1;
    const RcPtr<dynatrans> ours = zarn_copy_shared_symbols(*machines[i]);
    zarn_remove_epsilons(*ours);
    testing::AssertionResult result = samePaths(listPaths(*removed[i], kWords), listPaths(*ours, kWords));
    // What can still end a path reads or writes something on every arc.
    const std::map<uint32_t, double> live = test::costsToEnd(*ours);
    for (const uint32_t state : zarn_reachable_states(*ours)) {
      for (const uint32_t arc : zarn_arcs_out(*ours, state)) {
        if (zarn_arc_ilabel(*ours, arc) == 0 && zarn_arc_olabel(*ours, arc) == 0 &&
            live.contains(zarn_arc_next_state(*ours, arc))) {
          result = testing::AssertionFailure() << "a silent arc stays at state " << state;
        }
      }
    }
    disagree.check(i + 1, result);
  }
  EXPECT_EQ(disagree.seeds.size(), 0U) << disagree.reasons;
}

TEST(PublicTools, PushingKeepsEveryPathAndLeavesNothingOwedButAtTheStart) {
  const std::vector<RcPtr<dynatrans>> machines = cases(randomCase);
  const std::vector<RcPtr<dynatrans>> pushed = theirs(machines, "fstpush --push_weights");
  Disagreements disagree;
  for (uint32_t i = 0; i < kCases; ++i) {
    ASSERT_TRUE(pushed[i]) << i + 1;
    const RcPtr<dynatrans> ours = zarn_copy_shared_symbols(*machines[i]);
    ASSERT_TRUE(zarn_push_weights(*ours));
    testing::AssertionResult result = samePaths(listPaths(*pushed[i], kWords), listPaths(*ours, kWords));
    for (const auto& [state, cost] : test::costsToEnd(*ours)) {
      if (!zarn_is_start(*ours, state) && std::abs(cost) > 1e-4) {
        result = testing::AssertionFailure() << "state " << state << " still owes " << cost;
      }
    }
    disagree.check(i + 1, result);
  }
  EXPECT_EQ(disagree.seeds.size(), 0U) << disagree.reasons;
}

size_t stateCount(const zarn_trans& t) { return zarn_num_states(t) == 0 ? 0 : zarn_count_reachable_states(t); }

// The tools determinize until they have made this many states; a small machine that reaches it has no deterministic
// form, its weights drifting apart around some loop.
constexpr int kToolStates = 1000;

// Determinization stops, with a message that says why, exactly where the tools run to their bound; elsewhere the
// minimal machine has the tools' paths and as many states.
TEST(PublicTools, DeterminizationStopsWhereTheToolsRunAwayAndMinimizationIsMinimal) {
  const std::vector<RcPtr<dynatrans>> machines = cases(randomAcceptorCase);
  const std::vector<RcPtr<dynatrans>> determinized =
      theirs(machines, "fstrmepsilon | fstdeterminize --nstate=" + std::to_string(kToolStates));
  std::set<uint32_t> runaways;
  std::set<uint32_t> stopped;
  std::vector<RcPtr<dynatrans>> determinizable;
  for (uint32_t i = 0; i < kCases; ++i) {
    ASSERT_TRUE(determinized[i]) << i + 1;
    if (stateCount(*determinized[i]) >= kToolStates) {
      runaways.insert(i + 1);
    } else {
      determinizable.push_back(machines[i]);
    }
    const TransPtr view = zarn_determinize(*machines[i], kDefaultQuantum);
    zarn_num_states(*view);
    const ZarnStatus status = zarn_determinize_status(*view);
    if (status.ok()) continue;
    stopped.insert(i + 1);
    EXPECT_EQ(zarnCode(status), 0x14000006U);
    EXPECT_NE(status.message().find("not determinizable"), std::string_view::npos) << status.message();
    EXPECT_TRUE(failed(zarn_determinize_failure(*zarn_minimize(*machines[i])))) << i + 1;
  }
  EXPECT_EQ(stopped, runaways);
  EXPECT_GT(runaways.size(), 0U) << "no case tries the stop";
  RecordProperty("runaways", static_cast<int>(runaways.size()));

  const std::vector<RcPtr<dynatrans>> minimal = theirs(determinizable, "fstrmepsilon | fstdeterminize | fstminimize");
  Disagreements disagree;
  for (uint32_t i = 0; i < determinizable.size(); ++i) {
    ASSERT_TRUE(minimal[i]) << i;
    const TransPtr view = zarn_minimize(*determinizable[i]);
    const RcPtr<dynatrans> ours = zarn_copy_shared_symbols(*view);
    testing::AssertionResult result = samePaths(listPaths(*minimal[i], kWords), listPaths(*ours, kWords));
    if (result && stateCount(*ours) != stateCount(*minimal[i])) {
      result = testing::AssertionFailure() << stateCount(*ours) << " states, not " << stateCount(*minimal[i]);
    }
    disagree.check(i, result);
  }
  EXPECT_EQ(disagree.seeds.size(), 0U) << disagree.reasons;
}

}  // namespace
}  // namespace vrn
