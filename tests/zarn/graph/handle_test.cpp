// What every kind of transducer must answer, checked here over the dynamic kind and the views of it, each forward and
// reversed, and over the compact kinds.
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/paths.h"
#include "support/trans_paths.h"
#include "zarn/base/stored_forms.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/mutrans.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"
#include "zarn/loud/arpa.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"

namespace vrn {
namespace {

using testing::ElementsAre;

std::vector<uint32_t> listOf(std::span<const uint32_t> states) { return {states.begin(), states.end()}; }

// 0 -a:x-> 1 -b:y-> 2, with 0 the start and 2 final.
RcPtr<dynatrans> line() {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "x", 1);
  zarn_add_arc(*t, 1, 2, "b", "y", 2);
  zarn_add_final(*t, 2);
  return t;
}

struct Subject {
  const char* name;
  // Takes over the caller's reference. A view has to hold its own reference to what it wraps,
  // because the argument is gone once this returns.
  std::function<TransPtr(RcPtr<dynatrans>)> make;
  // Whether the test itself turns the handle after making it; turns made inside make are not
  // counted here.
  bool reversed;
  bool tellsSources = true;  // The compact kinds keep no source with an arc.
  bool tagged = false;       // Its stream form is read through the reader table.
};

class Handle : public testing::TestWithParam<Subject> {};

TEST_P(Handle, ReversalTradesTheSixPairsAndTwiceRestoresTheView) {
  const TransPtr t = GetParam().make(line());
  if (GetParam().reversed) {
    ASSERT_EQ(zarn_reverse(*t), 1U);
  }
  const bool back = GetParam().reversed;
  // Turning the line round trades its ends: start 0 and final 2 become start 2 and final 0.
  const uint32_t first = back ? 2 : 0;
  const uint32_t last = back ? 0 : 2;
  EXPECT_THAT(listOf(zarn_start_states(*t)), ElementsAre(first));
  EXPECT_THAT(listOf(zarn_final_states(*t)), ElementsAre(last));
  EXPECT_TRUE(zarn_is_start(*t, first));
  EXPECT_TRUE(zarn_is_final(*t, last));
  // Arc 0 is stored as 0 to 1. Reversed, it leads to 0 and comes from 1.
  EXPECT_EQ(zarn_arc_next_state(*t, 0), back ? 0U : 1U);
  if (GetParam().tellsSources) {
    EXPECT_EQ(zarn_arc_prev_state(*t, 0), back ? 1U : 0U);
  }
  // Arc 0 has the forward target 1, which is not final, and arc 1 has 2, which is. The answers
  // stay the same when reversed, though arc 1 then leads to state 1.
  EXPECT_FALSE(zarn_arc_next_is_final(*t, 0));
  EXPECT_TRUE(zarn_arc_next_is_final(*t, 1));  // Always of the forward target.
  std::vector<uint32_t> leaving;
  // The middle state has one arc on each side, so it shows which list the walk takes: arc 1 leaves
  // it forward, arc 0 when reversed.
  for (const uint32_t arc : zarn_arcs_out(*t, 1)) leaving.push_back(arc);
  EXPECT_THAT(leaving, ElementsAre(back ? 0U : 1U));
  EXPECT_EQ(zarn_num_states(*t), 3U);
  EXPECT_EQ(zarn_num_arcs(*t), 2U);
  EXPECT_EQ(zarn_max_out_arcs(*t), 1U);
  EXPECT_STREQ(zarn_arc_ilabel_text(*t, 1), "b");

  // A kind that cannot turn round says so, and stays as it was.
  const uint32_t turns = GetParam().tellsSources ? 1 : 0;
  // Two turns cancel out. A kind that refuses answers 0 both times, so in either case the start
  // state must be the one seen at the top of the test.
  ASSERT_EQ(zarn_reverse(*t), turns);
  ASSERT_EQ(zarn_reverse(*t), turns);
  EXPECT_THAT(listOf(zarn_start_states(*t)), ElementsAre(first));
}

TEST_P(Handle, StoredFormShowsWhatTheHandleShows) {
  const TransPtr t = GetParam().make(line());
  // The writer has to store the direction the handle shows. If it wrote the forward arcs of a
  // reversed handle, the paths compared below would differ.
  if (GetParam().reversed) zarn_reverse(*t);
  const std::string bytes = test::writtenBy([&](ByteStream& stream) { return zarn_write(*t, stream); });
  ZarnCode code = 0;
  TransPtr back;
  // A tagged form goes to zarn_read whole, as the reader table needs the header to pick the kind.
  // A view is written as a plain dynatrans, so for it, as for the dynamic kind, the 15 bytes of
  // "Zarn\ndynatrans\n" are cut off and the body is read directly.
  if (GetParam().tagged) {
    const RcPtr<ByteStream> stream = streamFromString(bytes);
    back = zarn_read(*stream, code, nullptr, nullptr, 0);
  } else {
    const RcPtr<ByteStream> stream = streamFromString(std::string_view(bytes).substr(15));
    back = zarn_dynatrans_read(*stream, code, nullptr, nullptr);
  }
  ASSERT_TRUE(back) << bytes;
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Handle,
    testing::Values(Subject{"dynamic", [](RcPtr<dynatrans> t) { return TransPtr(t); }, false},
                    Subject{"dynamicReversed", [](RcPtr<dynatrans> t) { return TransPtr(t); }, true},
                    Subject{"view", [](RcPtr<dynatrans> t) { return TransPtr(zarn_mutrans_new(*t)); }, false},
                    Subject{"viewReversed", [](RcPtr<dynatrans> t) { return TransPtr(zarn_mutrans_new(*t)); }, true},
                    Subject{"viewOfReversed",
                            [](RcPtr<dynatrans> t) {
                              // The view is made over a transducer that is already turned, so it
                              // begins with start and final states traded. The second turn cancels
                              // the first, and the subject is therefore entered as not reversed.
                              zarn_reverse(*t);
                              const TransPtr view = zarn_mutrans_new(*t);
                              zarn_reverse(*view);  // Reversing the view turns it forward again.
                              return view;
                            },
                            false},
                    Subject{"nano", [](RcPtr<dynatrans> t) { return TransPtr(zarn_to_nano_simple(*t)); }, false, false,
                            true}),
    [](const testing::TestParamInfo<Subject>& info) { return std::string(info.param.name); });

// What every kind answers of any transducer: walks that count down to their end, targets whose final mark the arc
// reports, labels that the bisection finds, marks that the lists hold, and a stream form that reads back the same.
struct Kind {
  const char* name;
  std::function<TransPtr()> make;
};

class SlotContract : public testing::TestWithParam<Kind> {};

TEST_P(SlotContract, EveryKindAnswersAlike) {
  const TransPtr t = GetParam().make();
  // Stops here if the maker gave nothing, for instance when the ARPA file could not be loaded,
  // before the handle is used.
  ASSERT_TRUE(t);
  for (const uint32_t state : zarn_start_states(*t)) EXPECT_TRUE(zarn_is_start(*t, state));
  for (const uint32_t state : zarn_final_states(*t)) EXPECT_TRUE(zarn_is_final(*t, state));
  uint64_t arcs = 0;
  zarn_visit_states(*t, [&](const zarn_trans& u, uint32_t state) {
    ArcIter walk = zarn_arcs_out(u, state);
    std::vector<uint32_t> seen;
    // The count is what is left, not the length of the list: over three arcs it reads 3, 2, 1 and
    // then 0 at the end.
    for (uint32_t left = walk.count(); !walk.done(); walk.next(), --left) {
      // A failed ASSERT returns from this lambda only, so the visit goes on with the next state
      // and the test still fails.
      ASSERT_EQ(walk.count(), left);
      const uint32_t arc = walk.value();
      seen.push_back(arc);
      // The arc answers without a look at the state, so the two answers must agree. This holds for
      // forward handles only, since a reversed one still reports on the forward target.
      EXPECT_EQ(zarn_arc_next_is_final(u, arc), zarn_is_final(u, zarn_arc_next_state(u, arc))) << state << " " << arc;
      ++arcs;
    }
    EXPECT_EQ(walk.count(), 0U);
    // Finding a label bisects the arcs, which works only when they are in order, so an unsorted
    // transducer skips this part.
    if (!zarn_is_sorted(u)) return;
    for (const uint32_t arc : seen) {
      const uint32_t label = zarn_arc_ilabel(u, arc);
      // Several arcs may share a label, so the arc found need not be the one asked from. It must
      // carry the same label and be among the arcs this walk has seen.
      const std::optional<uint32_t> found = zarn_find_label(u, state, label);
      if (u.kind() == TransKind::Loud && (arc % 2 == 1 || !found)) continue;  // Back-off arcs and loops are apart.
      ASSERT_TRUE(found) << state << " " << label;
      EXPECT_EQ(zarn_arc_ilabel(u, *found), label);
      EXPECT_NE(std::find(seen.begin(), seen.end(), *found), seen.end());
    }
  });
  // Without this, a transducer with no arcs would pass every check in the visit by never reaching
  // one.
  EXPECT_GT(arcs, 0U);

  const std::string bytes = test::writtenBy([&](ByteStream& stream) { return zarn_write(*t, stream); });
  const RcPtr<ByteStream> stream = streamFromString(bytes);
  ZarnCode code = 0;
  // The whole form goes in with its header, so the reader itself has to choose the kind, which the
  // next check compares.
  const TransPtr back = zarn_read(*stream, code, nullptr, nullptr, 0);
  ASSERT_TRUE(back) << std::hex << code;
  EXPECT_EQ(back->kind(), t->kind());
  EXPECT_EQ(zarn_count_reachable_arcs(*back), zarn_count_reachable_arcs(*t));
  EXPECT_EQ(test::writtenBy([&](ByteStream& out) { return zarn_write(*back, out); }), bytes);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SlotContract,
                         testing::Values(Kind{"nano",
                                              [] { return TransPtr(zarn_to_nano_simple(*test::randomTransducer(7))); }},
                                         Kind{"loud",
                                              [] {
                                                return TransPtr(zarn_loud_from_arpa(
                                                    test::sourcePath("tests/stt/data/kenlm/arpa/small-o2.arpa").c_str(),
                                                    nullptr, 12, nullptr));
                                              }}),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// A view that reckons itself near the largest 32-bit size, as a transducer of some GiB does.
class HugeView final : public mutrans {
 public:
  using mutrans::mutrans;
  // Leaves room for 100 bytes. A view adds 760 to the size of what it wraps, which in plain 32-bit
  // arithmetic would wrap round to 659 and slip under a limit.
  uint32_t memorySize() const override { return UINT32_MAX - 100; }
};

// Sizes that add past 4 GiB stay at the largest 32-bit count in every kind that adds its parts, so that a limit on
// them still fires.
TEST(MemorySize, StaysAtTheLargestCountPastFourGiB) {
  EXPECT_EQ(zarnSizeSum({1, 2, 3}), 6U);
  // One past the largest count, which would wrap to 0 in 32 bits.
  EXPECT_EQ(zarnSizeSum({UINT32_MAX, 1}), UINT32_MAX);
  EXPECT_EQ(zarnSizeSum({UINT64_MAX, UINT64_MAX}), UINT32_MAX);
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "a", 1);
  zarn_add_final(*t, 1);
  zarn_sort_arcs(*t);
  const RcPtr<HugeView> huge = makeRc<HugeView>(*t);
  // A view over a view: the outer one adds its own bytes to the huge size it is told.
  EXPECT_EQ(zarn_memory_size(*zarn_mutrans_new(*huge)), UINT32_MAX);
  // The machine has a single arc, so only by counting its source can the result be this large. The
  // same goes for the composition below.
  const TransPtr determinized = zarn_determinize(*huge, 0);
  ASSERT_TRUE(determinized);
  EXPECT_EQ(zarn_memory_size(*determinized), UINT32_MAX);
  const ZarnOr<TransPtr> composed = composeTransUnchecked(*huge, *t);
  // The order matters: the value may be looked at only once ok() holds, and the pointer inside it
  // can still be null.
  ASSERT_TRUE(composed.ok() && *composed);
  EXPECT_EQ(zarn_memory_size(**composed), UINT32_MAX);
}

TEST(Mutrans, ForwardsQuestionsButNoChanges) {
  const RcPtr<dynatrans> t = line();
  const RcPtr<mutrans> view = zarn_mutrans_new(*t);
  EXPECT_STREQ(zarn_type_name(*view), "mutrans transducer");
  EXPECT_EQ(rcRefCount(t.get()), 2);
  // A refused change answers 0, which is also the id of the first arc in an empty transducer. The
  // return value alone proves little, so the checks below look at the wrapped transducer itself.
  EXPECT_EQ(zarn_add_arc(*view, 0, 2, "c", "z", 0), 0U);
  EXPECT_EQ(zarn_add_start(*view, 1), 0U);
  zarn_set_final_weight(*view, 2, 5);
  zarn_arc_set_weight(*view, 0, 9);
  zarn_delete_arc(*view, 0);
  EXPECT_EQ(zarn_num_arcs(*t), 2U);
  EXPECT_EQ(zarn_final_weight(*t, 2), 0);
  EXPECT_EQ(zarn_arc_weight(*t, 0), 1);
  EXPECT_FALSE(zarn_is_start(*t, 1));
  // Final outputs and sorting do go through.
  zarn_set_final_output(*view, 2, "o");
  EXPECT_STREQ(zarn_final_output(*t, 2), "o");
  zarn_sort_arcs(*view);
  EXPECT_TRUE(zarn_is_sorted(*t));
  EXPECT_TRUE(zarn_is_sorted(*view));
  // A view costs a fixed 760 bytes on top of what it wraps, and it counts the wrapped transducer
  // in full.
  EXPECT_EQ(zarn_memory_size(*view), zarn_memory_size(*t) + 760);
  EXPECT_EQ(zarn_find_label(*view, 1, zarn_input_symbols(*t)->find("b")), 1U);
  EXPECT_EQ(zarn_describe(*view), std::nullopt);
}

TEST(Mutrans, ProjectingOneViewLeavesAnotherAlone) {
  const RcPtr<dynatrans> t = line();
  const RcPtr<mutrans> inputs = zarn_project_input_view(*t);
  // Made after the projection and over the same transducer, so it would show "a" for arc 0 if
  // projecting changed anything the views share.
  const RcPtr<mutrans> plain = zarn_mutrans_new(*t);
  EXPECT_STREQ(zarn_arc_olabel_text(*inputs, 0), "a");
  EXPECT_EQ(zarn_arc_olabel(*inputs, 0), zarn_arc_ilabel(*t, 0));
  // Compares the pointers: the projected view hands out the very same table, so label ids mean the
  // same on both sides.
  EXPECT_EQ(zarn_output_symbols(*inputs), zarn_input_symbols(*t));
  EXPECT_STREQ(zarn_arc_olabel_text(*plain, 0), "x");
  const RcPtr<mutrans> outputs = zarn_project_output_view(*t);
  EXPECT_STREQ(zarn_arc_ilabel_text(*outputs, 1), "y");
  EXPECT_EQ(zarn_input_symbols(*outputs), zarn_output_symbols(*t));
}

TEST(Mutrans, ReleasingTheLastViewReleasesTheWrappedOnce) {
  const RcPtr<dynatrans> t = line();
  {
    const RcPtr<mutrans> view = zarn_mutrans_new(*t);
    const RcPtr<mutrans> second = zarn_mutrans_new(*view);
    // The second view holds the first view and not the transducer, so the count is 2 and not 3. At
    // the end of the block the second goes first and drops its hold on the first, which then goes
    // too and releases the transducer once, back to 1.
    EXPECT_EQ(rcRefCount(t.get()), 2);
  }
  EXPECT_EQ(rcRefCount(t.get()), 1);
}

}  // namespace
}  // namespace vrn
