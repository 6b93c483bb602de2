// The routines that the LVCSR search offers beside itself.
#include <atomic>
#include <fstream>

#include <gtest/gtest.h>

#include "core/stream/memory_streams.h"
#include "search/lvcsr/lvcsr_rig.h"
#include "search/lvcsr/support/graph_routines.h"
#include "search/lvcsr/support/task_pool.h"
#include "support/paths.h"
#include "support/streams.h"
#include "support/trans_paths.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nanotrans.h"

namespace vrn::test {
namespace {

TEST(LvcsrSupport, AFrameQueueKeepsOneSlotEmpty) {
  FrameQueue queue(5, sizeof(int));
  // A queue made for 5 items takes all 5 and refuses the sixth with -1, so the slot kept empty
  // comes on top of the size asked for.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(queue.push(std::as_bytes(std::span(&i, 1))), 0);
  int more = 9;
  EXPECT_EQ(queue.push(std::as_bytes(std::span(&more, 1))), -1);
  int out = -1;
  EXPECT_EQ(queue.pop(std::as_writable_bytes(std::span(&out, 1))), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(queue.push(std::as_bytes(std::span(&more, 1))), 0);
  // The 9 comes once and last: the refused push left nothing behind, and the accepted one went
  // behind the items already waiting.
  for (const int expected : {1, 2, 3, 4, 9}) {
    queue.pop(std::as_writable_bytes(std::span(&out, 1)));
    EXPECT_EQ(out, expected);
  }
  // A pop from an empty queue must leave the caller's buffer as it was, which the 77 shows.
  out = 77;
  EXPECT_EQ(queue.pop(std::as_writable_bytes(std::span(&out, 1))), -1);
  EXPECT_EQ(out, 77);
  EXPECT_TRUE(queue.isEmpty());
}

TEST(LvcsrSupport, ATaskPoolRunsEveryTask) {
  EXPECT_EQ(TaskPool::create(0), nullptr);
  Owned<TaskPool> pool = TaskPool::create(3);
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->threads(), 3U);
  pool->wait();  // Nothing submitted.
  // Tasks on three threads add to this at once, hence the atomic. The pool gets its bare address,
  // so it has to live until wait returns.
  std::atomic<int> sum = 0;
  for (int i = 0; i < 100; ++i) {
    pool->submit([](void* argument) { static_cast<std::atomic<int>*>(argument)->fetch_add(1); }, &sum);
  }
  pool->wait();
  EXPECT_EQ(sum.load(), 100);
}

TEST(LvcsrSupport, DistancesWalkOnceAndLeaveCyclesOut) {
  // 0 -1-> 1 -2-> 3 (final 0.5), 0 -4-> 2 -0-> 3, 1 -0-> 0 closes a cycle, 4 is cut off. A path may cost far more
  // than 10000.
  const LvcsrTables tables(1);
  RcPtr<dynatrans> t = tables.graph();
  t->addArcIds(0, 1, 0, 0, 1);
  t->addArcIds(1, 3, 0, 0, 2);
  t->addArcIds(0, 2, 0, 0, 4);
  t->addArcIds(2, 3, 0, 0, 0);
  t->addArcIds(1, 0, 0, 0, 0);
  t->addArcIds(4, 3, 0, 0, 1);
  t->addArcIds(3, 5, 0, 0, 20000);
  t->addFinal(3);
  t->setFinalWeight(3, 0.5F);
  t->addFinal(5);
  Vector<float> back;
  // The way through 1 costs 1 + 2 + 0.5 = 3.5 and the way through 2 costs 4 + 0 + 0.5 = 4.5; the
  // smaller one is returned. State 4 has an arc to 3, but counts as unreachable because nothing
  // leads to it from the start.
  EXPECT_EQ(zarn_distances_to_final(*t, 6, back, false), 3.5F);
  EXPECT_EQ(back, (Vector<float>{3.5F, 2.5F, 0.5F, 0.5F, kUnreachableCost, 0}));  // 4 is not reached.
  EXPECT_EQ(zarn_distances_to_final(*t, 6, back, true), kUnreachableCost);
  // With the flag set, the costs of the ways are added as probabilities instead of taking the
  // least: 3.5 and 4.5 are joined, and the ways on to state 5, at 20000 and more, are too unlikely
  // to show. The result is read from the vector, since the call returns kUnreachableCost.
  EXPECT_NEAR(back[0], -zarn_log_add(-3.5F, -4.5F), 1e-6);
  Vector<float> forward;
  zarn_distances_from_start(*t, 6, forward, false);
  // Final weights are not part of this direction: state 3 has 1 + 2 = 3, without its 0.5, and
  // state 5 has 3 + 20000.
  EXPECT_EQ(forward, (Vector<float>{0, 1, 4, 3, kUnreachableCost, 20003}));

  // An arc stays if the best path over it costs at most 3.5 + 0.5 = 4. The way through 2 costs
  // 4.5, and so does the arc back from 1 to 0, as 1 + 0 + 3.5.
  const RcPtr<dynatrans> pruned = zarn_prune_by_distance(*t, *t, 6, 0.5F);
  EXPECT_EQ(pruned->numArcs(), 2U);  // 0 -> 1 -> 3 only.
  EXPECT_TRUE(pruned->isFinal(3));
  EXPECT_EQ(pruned->finalWeight(3), 0.5F);

  RcPtr<dynatrans> empty = tables.graph();
  Vector<float> none;
  EXPECT_EQ(zarn_distances_to_final(*empty, 1, none, false), kUnreachableCost);
}

// The bisection finds an arc wherever the walk through the state's arcs finds one, and only there; `skipped` is a label
// that the bisection does not look for.
void findsAsTheLinearLookUp(const zarn_trans& t, uint32_t labels, std::optional<uint32_t> skipped = {}) {
  SCOPED_TRACE(zarn_type_name(t));
  size_t found = 0;
  for (uint32_t state = 0; state < zarn_num_states(t); ++state) {
    for (uint32_t label = 0; label < labels; ++label) {
      // An empty optional equals no label, so by default nothing is left out.
      if (label == skipped) continue;
      const std::optional<uint32_t> linear = zarn_find_arc_linear(t, state, label);
      const std::optional<uint32_t> sorted = zarn_find_arc_sorted(t, state, label);
      ASSERT_EQ(sorted.has_value(), linear.has_value()) << "state " << state << ", label " << label;
      if (!sorted) continue;
      ++found;
      // The arc ids themselves are not compared, because with several arcs of one label the two
      // look-ups may pick different ones. The label and the state it leaves must be right.
      EXPECT_EQ(zarn_arc_ilabel(t, *sorted), label);
      bool leaves = false;
      for (const uint32_t arc : zarn_arcs_out(t, state)) leaves = leaves || arc == *sorted;
      EXPECT_TRUE(leaves) << "arc " << *sorted << " does not leave state " << state;
    }
  }
  // Two look-ups that both find nothing would agree as well, so at least one hit is required.
  EXPECT_GT(found, 0U);
}

TEST(LvcsrSupport, TheSortedArcLookUpFindsWhatTheLinearOneFinds) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    const RcPtr<dynatrans> t = randomTransducer(seed, {.states = 8, .arcs = 40});
    // Bisection needs the arcs of a state in label order; the nano copy below is sorted for the
    // same reason.
    zarn_sort_arcs(*t);
    // Goes beyond the number of symbols, so that labels no arc carries are asked for too.
    const uint32_t labels = zarn_input_symbols(*t)->count() + 2;
    findsAsTheLinearLookUp(*t, labels);
    const RcPtr<nanotrans> nano = zarn_to_nano_simple(*t);
    zarn_sort_arcs(*nano);
    findsAsTheLinearLookUp(*nano, labels);
  }
  zarn_lm_error error;
  const RcPtr<loudertrans> loud =
      zarn_loud_from_arpa(sourcePath("tests/stt/data/kenlm/arpa/small-o2.arpa").c_str(), nullptr, 12, &error);
  ASSERT_TRUE(loud) << error.code;
  // Its back-off arcs, the odd ids, are no n-grams: their ε is not looked for.
  findsAsTheLinearLookUp(*loud, zarn_input_symbols(*loud)->count() + 2, zarn_arc_ilabel(*loud, 1));
}

TEST(LvcsrSupport, UniformWeights) {
  const LvcsrTables tables(1);
  RcPtr<dynatrans> t = tables.graph();
  for (int i = 0; i < 4; ++i) t->addArcIds(0, 1, 0, 0, 7);
  t->addArcIds(1, 2, 0, 0, 7);
  zarn_uniform_arc_weights(*t);
  // The old weight of 7 is replaced: each of n arcs leaving a state costs log10(n), here about
  // 0.602 for the four from state 0, and 0 for the single one from state 1.
  EXPECT_FLOAT_EQ(t->arcWeight(0), std::log10(4.0F));
  EXPECT_EQ(t->arcWeight(4), 0);
  t->addArcIds(0, 2, 0, 0, 7);
  // The fifth arc from the start, with id 5, makes the shares there log10(5), about 0.699.
  zarn_uniform_start_weights(*t);
  EXPECT_FLOAT_EQ(t->arcWeight(5), std::log10(5.0F));
}

TEST(LvcsrSupport, FilesAndTexts) {
  const TempDir dir;
  const LvcsrTables tables(1);
  RcPtr<dynatrans> t = tables.graph();
  t->addArcIds(0, 1, tables.model(0), 0, 1);
  // Directory and extension are dropped from the name, so both names lead to x.att. The file is
  // removed after each round, or the second check could pass on the first one's file.
  for (const char* name : {"dir/x.wav", "x"}) {
    EXPECT_EQ(zarn_write_att_beside(*t, dir.path().c_str(), name), 0U);
    EXPECT_TRUE(std::ifstream(dir / "x.att").good()) << name;
    std::remove((dir / "x.att").c_str());
  }
  EXPECT_NE(zarn_write_att_beside(*t, (dir / "absent").c_str(), "x"), 0U);
  EXPECT_EQ(writeAttBeside(*t, (dir / "absent").c_str(), "x").code(), zarnError(ZarnKind::OpenFailed));

  // Replaced text is not searched again, or "a" to "aa" would not end. An empty pattern or a null
  // replacement leaves the text as it is, so null does not mean deletion.
  EXPECT_EQ(zarn_replace_all("aXa", "a", "aa"), "aaXaa");
  EXPECT_EQ(zarn_replace_all("aXa", "", "b"), "aXa");
  EXPECT_EQ(zarn_replace_all("aXa", "X", nullptr), "aXa");
  EXPECT_TRUE(zarn_int_in_list(std::array{1, 5, 9}, 5));
  // The span is cut to its first element, so the 5 behind its end must not be found.
  EXPECT_FALSE(zarn_int_in_list(std::span<const int32_t>(std::array{1, 5, 9}).first(1), 5));

  // No header, and a header with nothing after it; the form with the code apart answers null for both.
  for (const auto& [text, expected] : {std::pair{"not a transducer", 0x1000000U}, std::pair{"Zarn\n", 0x3000000U}}) {
    EXPECT_EQ(zarnCode(readNanoStream(*streamFromString(text), nullptr, nullptr, 0)), expected) << text;
    // Starts at 0 so that the code compared below can only come from the call.
    ZarnCode code = 0;
    EXPECT_FALSE(zarn_read_nano_stream(*streamFromString(text), code, nullptr, nullptr, 0));
    EXPECT_EQ(code, expected) << text;
  }
}

}  // namespace
}  // namespace vrn::test
