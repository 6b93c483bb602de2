/*
 * Exercises the growable transducer through its free functions: adding and deleting arcs and
 * states, walking, sorting, reversing, and writing and reading the stored form. Most tests build a
 * small transducer by hand and compare walks with literal arc ids. Those ids are given out from 0
 * in the order of the zarn_add_arc calls, so reordering the calls changes what a test must expect.
 * The reading tests hand zarn_dynatrans_read only the body, without the 15 bytes of header that
 * zarn_write puts first.
 */
#include "zarn/graph/dynatrans.h"

#include <atomic>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/stream/memory_streams.h"
#include "support/streams.h"
#include "support/trans_paths.h"
#include "zarn/base/stored_forms.h"
#include "zarn/graph/mutrans.h"

namespace vrn {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Keeps the order of the list, so the sorting tests can compare the result exactly.
std::vector<uint32_t> walkOut(const zarn_trans& t, uint32_t state) {
  std::vector<uint32_t> arcs;
  for (const uint32_t arc : zarn_arcs_out(t, state)) arcs.push_back(arc);
  return arcs;
}

std::vector<uint32_t> walkIn(const zarn_trans& t, uint32_t state) {
  std::vector<uint32_t> arcs;
  for (const uint32_t arc : zarn_arcs_in(t, state)) arcs.push_back(arc);
  return arcs;
}

std::vector<uint32_t> listOf(std::span<const uint32_t> states) { return {states.begin(), states.end()}; }

TEST(Dynatrans, StartsWithOneStartStateAndTheTwoReservedSymbols) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  EXPECT_STREQ(zarn_type_name(*t), "dynamic transducer");
  EXPECT_EQ(zarn_num_states(*t), 1U);
  EXPECT_EQ(zarn_num_arcs(*t), 0U);
  EXPECT_THAT(listOf(zarn_start_states(*t)), ElementsAre(0U));
  EXPECT_THAT(listOf(zarn_final_states(*t)), IsEmpty());
  EXPECT_STREQ(zarn_input_symbols(*t)->text(0), "ε");
  EXPECT_STREQ(zarn_output_symbols(*t)->text(1), "εL");
  EXPECT_EQ(zarn_retain(*t), 2U);
  // The retain above brought the count to 2 by hand, so it needs a release by hand; the RcPtr
  // gives back only its own reference.
  zarn_release(t.get());
  zarn_release(nullptr);
}

TEST(Dynatrans, AnArcToAFarStateMakesTheStatesBetweenAndGrowsByHalf) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  // Both symbol tables are taken off each measurement, because adding "a" and "b" grows them by
  // amounts this test does not fix. It is a lambda so that the sizes are read anew after the arc
  // is added.
  const auto tables = [&] { return zarn_input_symbols(*t)->memorySize() + zarn_output_symbols(*t)->memorySize(); };
  const uint64_t before = zarn_memory_size(*t) - tables();
  // State 300 needs room for 301 records. Growing 192 by half gives only 288, so the room becomes
  // 300 and half as much again, 450. At 32 bytes a record that is 8256 more bytes, and the two
  // list entries of 4 bytes bring the growth to 8264.
  EXPECT_EQ(zarn_add_arc(*t, 0, 300, "a", "b", 1), 0U);
  EXPECT_EQ(zarn_num_states(*t), 301U);
  EXPECT_THAT(walkOut(*t, 150), IsEmpty());
  EXPECT_THAT(walkIn(*t, 300), ElementsAre(0U));
  // The state records went from 192 to 450, and two list entries and two symbols came.
  EXPECT_EQ(zarn_memory_size(*t) - tables() - before, 32 * (450 - 192) + 2 * 4);
  EXPECT_EQ(zarn_max_out_arcs(*t), 1U);
}

TEST(Dynatrans, ArcCountFollowsTheIdsAndADeletedArcIsNotCountedTwice) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  for (int i = 0; i < 3; ++i) zarn_add_arc(*t, 0, 1, "a", "b", 0);
  zarn_delete_arc(*t, 1);
  EXPECT_EQ(zarn_num_arcs(*t), 2U);
  zarn_delete_arc(*t, 1);  // Already gone: nothing changes.
  EXPECT_EQ(zarn_num_arcs(*t), 2U);
  // The freed id 1 is not given out again: the new arc gets 3. The count is then set from that id,
  // so it jumps from 2 to 4 and takes in the deleted arc once more. Code that needs the live arcs
  // has to walk the lists.
  EXPECT_EQ(zarn_add_arc(*t, 0, 1, "a", "b", 0), 3U);
  EXPECT_EQ(zarn_num_arcs(*t), 4U);
  EXPECT_THAT(walkOut(*t, 0), ElementsAre(0U, 2U, 3U));
  EXPECT_THAT(walkIn(*t, 1), ElementsAre(0U, 2U, 3U));
  const uint32_t a = zarn_input_symbols(*t)->find("a");
  const uint32_t b = zarn_output_symbols(*t)->find("b");
  // Arcs 0, 2 and 3 are alike in ends and labels, and the search answers with the first. A miss
  // has to be nullopt, since 0 is a valid arc id.
  EXPECT_EQ(zarn_dynatrans_find_arc(*t, 0, 1, a, b), 0U);
  EXPECT_EQ(zarn_dynatrans_find_arc(*t, 0, 2, a, b), std::nullopt);
}

TEST(Dynatrans, DeletingThroughAReversedViewUnlinksTheArcsOwnEnds) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "b", 0);
  zarn_add_arc(*t, 1, 2, "c", "d", 0);
  ASSERT_EQ(zarn_reverse(*t), 1U);
  // Arc 1 runs from 1 to 2, but the reversed view shows it from 2 to 1. Deletion has to use the
  // stored ends; with the shown ones it would look in the wrong lists and leave the arc linked.
  zarn_delete_arc(*t, 1);
  ASSERT_EQ(zarn_reverse(*t), 1U);
  EXPECT_THAT(walkOut(*t, 1), IsEmpty());
  EXPECT_THAT(walkIn(*t, 2), IsEmpty());
  EXPECT_THAT(walkOut(*t, 0), ElementsAre(0U));
}

TEST(Dynatrans, DeletingAStateUnlinksItsNeighboursButKeepsTheCount) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  // The loop stands in both lists of state 1, so the state deleted below is its own neighbour too.
  zarn_add_arc(*t, 1, 1, "b", "b", 0);
  zarn_add_arc(*t, 1, 2, "c", "c", 0);
  zarn_add_arc(*t, 0, 2, "d", "d", 0);
  // Takes arcs 0, 1 and 2 out of the lists and leaves only arc 3, from 0 to 2. Unlike
  // zarn_delete_arc it does not lower the arc count, which stays at 4.
  zarn_delete_state(*t, 1);
  EXPECT_THAT(walkOut(*t, 0), ElementsAre(3U));
  EXPECT_THAT(walkIn(*t, 2), ElementsAre(3U));
  EXPECT_THAT(walkOut(*t, 1), IsEmpty());
  EXPECT_EQ(zarn_num_arcs(*t), 4U);
  zarn_delete_arc(*t, 2);  // Unlinked with its state.
  EXPECT_EQ(zarn_num_arcs(*t), 4U);
}

TEST(Dynatrans, AWalkEndsWhereItsListEndedWhenArcsAreAddedDuringIt) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "a", 0);
  zarn_add_arc(*t, 0, 2, "b", "b", 0);
  std::vector<uint32_t> seen;
  ArcIter walk = zarn_arcs_out(*t, 0);
  // The walk fixes its length here at 2. The 200 arcs added in the loop get ids from 2 on and must
  // not be seen, and the walk must not rely on the list staying at its first address.
  EXPECT_EQ(walk.count(), 2U);
  for (; !walk.done(); walk.next()) {
    seen.push_back(walk.value());
    // Enough arcs to move the list elsewhere.
    for (int i = 0; i < 100; ++i) zarn_add_arc(*t, 0, 3, "c", "c", 0);
  }
  EXPECT_THAT(seen, ElementsAre(0U, 1U));
  ArcIter moved = zarn_arcs_out(*t, 2);
  ArcIter other = std::move(moved);
  EXPECT_TRUE(moved.done());
  EXPECT_TRUE(other.done());
  // A state number past the end gives an empty walk; the transducer has only states 0 to 3.
  EXPECT_TRUE(zarn_arcs_out(*t, 5000).done());
}

TEST(Dynatrans, SortingByIdsPutsTheLaterOfEqualArcsFirst) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "b", "x", 1);
  zarn_add_arc(*t, 0, 1, "a", "x", 2);
  zarn_add_arc(*t, 0, 1, "a", "x", 1);
  zarn_add_arc(*t, 0, 2, "a", "x", 1);
  // NaN compares false with every number, so a plain less-than on weights would not give the
  // consistent order a sort needs.
  zarn_add_arc(*t, 0, 1, "a", "x", std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(zarn_is_sorted(*t));
  // The labels decide first, then the weight. Arcs 2 and 3 tie on both and differ only in their
  // target, so the later one, 3, goes ahead; arc 1 with weight 2 follows them.
  zarn_sort_arcs(*t);
  EXPECT_TRUE(zarn_is_sorted(*t));
  // "b" came first, so it has the lower id; the NaN sorts after every weight.
  EXPECT_THAT(walkOut(*t, 0), ElementsAre(0U, 3U, 2U, 1U, 4U));
  EXPECT_EQ(zarn_find_label(*t, 0, zarn_input_symbols(*t)->find("b")), 0U);
  EXPECT_EQ(zarn_find_label(*t, 0, 0), std::nullopt);
  // This search tells more than zarn_find_label: on a miss it still names the arc where it ended.
  // Label 0 is lower than both labels here, so that is the first arc, 0. State 1 has no arcs out,
  // so there is none to name.
  const LabelSearch missing = zarn_dynatrans_find_ilabel(*t, 0, 0);
  EXPECT_FALSE(missing.found);
  EXPECT_EQ(missing.arc, 0U);
  EXPECT_EQ(zarn_dynatrans_find_ilabel(*t, 1, 0).arc, std::nullopt);
  // One new arc clears the mark for the whole transducer, though the list of state 0 is still in
  // order.
  zarn_add_arc(*t, 1, 0, "a", "x", 0);
  EXPECT_FALSE(zarn_is_sorted(*t));
}

// Each sort reads only the transducer it sorts, so sorts of two transducers may run at once.
TEST(Dynatrans, SortsTwoTransducersOnTwoThreadsAtOnce) {
  constexpr int kArcs = 3000;
  const auto make = [](bool ascending) {
    RcPtr<dynatrans> t = zarn_dynatrans_new();
    for (int arc = 0; arc < kArcs; ++arc) {
      // Ids follow the order in which labels first come. Counting down gives "l4000" the lowest
      // id, so in that transducer the id order runs against the text order and the two sorts have
      // real work to do.
      const int label = ascending ? arc : kArcs - arc;
      zarn_add_arc(*t, 0, 1, ("l" + std::to_string(1000 + label)).c_str(), "x", 0);
    }
    return t;
  };
  const RcPtr<dynatrans> machines[] = {make(true), make(false)};
  // Both threads only ever set this to false, so neither can hide a failure of the other. It is
  // read after the join.
  std::atomic<bool> sound = true;
  std::atomic<int> ready = 0;
  const auto sortOften = [&](dynatrans& t) {
    ++ready;
    // Spins until both threads have arrived, so that their sorts overlap instead of running one
    // after the other.
    while (ready < 2) {
    }
    for (int round = 0; round < 40; ++round) {
      // The added arc clears the sorted mark, so no round begins with a transducer already marked
      // as sorted.
      zarn_add_arc(t, 0, 1, ("l" + std::to_string(1000 + round)).c_str(), "x", 0);
      round % 2 ? zarn_sort_arcs(t) : zarn_sort_arcs_text(t);
      const std::vector<uint32_t> order = walkOut(t, 0);
      for (size_t at = 1; at < order.size(); ++at) {
        // Odd rounds sorted by id, even ones by text. One side has to be a string_view, as two
        // bare char pointers would be compared by address.
        const bool inOrder =
            round % 2 ? zarn_arc_ilabel(t, order[at - 1]) <= zarn_arc_ilabel(t, order[at])
                      : std::string_view(zarn_arc_ilabel_text(t, order[at - 1])) <= zarn_arc_ilabel_text(t, order[at]);
        if (!inOrder) sound = false;
      }
    }
  };
  // std::thread copies its arguments, and a copy cannot bind to the dynatrans& parameter, hence
  // std::ref.
  std::thread other(sortOften, std::ref(*machines[1]));
  sortOften(*machines[0]);
  other.join();
  EXPECT_TRUE(sound);
}

TEST(Dynatrans, SortingByTextsComparesBytes) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "b", "x", 0);
  zarn_add_arc(*t, 0, 1, "é", "x", 0);
  zarn_add_arc(*t, 0, 1, "B", "x", 0);
  zarn_add_arc(*t, 0, 1, "b", "a", 0);
  zarn_sort_arcs_text(*t);
  EXPECT_TRUE(zarn_is_sorted(*t));
  // "B" is byte 0x42, "b" is 0x62 and "é" starts with 0xC3 in UTF-8, so bytes have to compare as
  // unsigned. The two "b" arcs are told apart by their output, which puts arc 3 with "a" before
  // arc 0 with "x".
  EXPECT_THAT(walkOut(*t, 0), ElementsAre(2U, 3U, 0U, 1U));
}

TEST(Dynatrans, SelfLoopsSkipStatesInsideClassReferencesAndTaggedWords) {
  struct Case {
    const char* into;  // Input of the arc into state 1.
    const char* out;   // Input of the arc out of it.
    bool loopAtOne;
  };
  // A state between two tagged words gets no loop, but one tagged word before a plain one does not
  // prevent it. A class reference on the way in is enough to prevent it.
  for (const Case& c :
       {Case{"a", "b", true}, Case{"~class", "b", false}, Case{"ε@1", "ε@2", false}, Case{"ε@1", "b", true}}) {
    const RcPtr<dynatrans> t = zarn_dynatrans_new();
    zarn_add_arc(*t, 0, 1, c.into, "x", 0);
    zarn_add_arc(*t, 1, 2, c.out, "y", 0);
    zarn_add_self_loops(*t, "l", "m", 0.5);
    // State 1 has one arc of its own, so 2 means that a loop was added. States 0 and 2 get theirs
    // in each case.
    EXPECT_EQ(walkOut(*t, 1).size(), c.loopAtOne ? 2U : 1U) << c.into;
    EXPECT_EQ(walkOut(*t, 0).size(), 2U);
    EXPECT_EQ(walkOut(*t, 2).size(), 1U);
  }
}

TEST(Dynatrans, MarksMakeTheirStatesAndReverseAsAPair) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  // Marking state 7 makes states 1 to 7 as well, just as an arc to a far state does.
  zarn_add_final(*t, 7);
  EXPECT_EQ(zarn_num_states(*t), 8U);
  zarn_add_arc(*t, 0, 7, "a", "b", 0);
  zarn_set_final_weight(*t, 7, 2.5);
  zarn_set_final_output(*t, 7, "out");
  EXPECT_FALSE(zarn_is_final(*t, 8000));

  zarn_reverse(*t);
  EXPECT_TRUE(zarn_is_start(*t, 7));
  EXPECT_THAT(listOf(zarn_start_states(*t)), ElementsAre(7U));
  EXPECT_EQ(zarn_arc_next_state(*t, 0), 0U);
  EXPECT_TRUE(zarn_arc_next_is_final(*t, 0));  // The forward target, 7.
  EXPECT_THAT(walkOut(*t, 7), ElementsAre(0U));
  zarn_add_start(*t, 3);  // A final state of the forward machine.
  zarn_reverse(*t);
  // State 3 stands before 7 although it was marked later, so the list does not follow the order of
  // marking.
  EXPECT_THAT(listOf(zarn_final_states(*t)), ElementsAre(3U, 7U));
  zarn_remove_final(*t, 3);
  zarn_remove_final(*t, 9000);
  EXPECT_THAT(listOf(zarn_final_states(*t)), ElementsAre(7U));
  EXPECT_EQ(zarn_final_weight(*t, 7), 2.5F);
  EXPECT_STREQ(zarn_final_output(*t, 7), "out");
  // No final output is told by null, not by an empty text.
  EXPECT_EQ(zarn_final_output(*t, 3), nullptr);
  EXPECT_EQ(zarn_set_embedded(*t, 1), 0);
}

std::string storedForm(const zarn_trans& t) {
  return test::writtenBy([&](ByteStream& stream) { return zarn_write(t, stream); });
}

TEST(Dynatrans, StoredFormReadsBackToTheSameBytes) {
  const RcPtr<dynatrans> t = test::randomTransducer(7);
  // Quotes, the closing bracket and the arrow belong to the syntax of the stored text, so the
  // writer has to escape them for the output to come back whole.
  zarn_set_final_output(*t, 3, "a \"quoted\" ] -> end");
  const std::string bytes = storedForm(*t);
  EXPECT_TRUE(bytes.starts_with("Zarn\ndynatrans\n")) << bytes;

  // "Zarn\n" is 5 bytes and "dynatrans\n" is 10, so the body starts at 15.
  const RcPtr<ByteStream> stream = streamFromString(std::string_view(bytes).substr(15));
  ZarnCode code = 0;
  const RcPtr<dynatrans> back = zarn_dynatrans_read(*stream, code, nullptr, nullptr);
  ASSERT_EQ(code, kZarnOk);
  ASSERT_TRUE(back);
  EXPECT_EQ(storedForm(*back), bytes);
  // Equal bytes alone would also result if the writer left the same thing out both times, so the
  // paths are compared too.
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
}

TEST(Dynatrans, EveryCutAndFlipOfTheStoredFormGivesACodeOrATransducer) {
  const RcPtr<dynatrans> t = test::randomTransducer(3, {.states = 3, .arcs = 4});
  const std::string body = storedForm(*t).substr(15);
  test::forEveryDamage(body, [](ByteStream& stream) {
    ZarnCode code = 0;
    const RcPtr<dynatrans> read = zarn_dynatrans_read(stream, code, nullptr, nullptr);
    if (read) {
      EXPECT_EQ(code, kZarnOk);
      // A flipped byte can leave a text that still parses, so a transducer is a valid outcome.
      // Listing its paths proves that it can be walked, and the limit of two words keeps that
      // short.
      test::listPaths(*read, {.maxWords = 2});
    } else {
      EXPECT_EQ(code, zarnCode(ZarnKind::BadData, ZarnComponent::Dynatrans));
    }
  });
}

TEST(Dynatrans, ALengthWithoutItsTextFailsAtOnce) {
  // The body is a decimal length, a newline and then that many bytes. The first case claims
  // 4000000000000 bytes and brings 3, so the length must not be believed before the text is there.
  // A length of zero is refused as well.
  for (const char* body : {"4000000000000\nabc", "0\n", "12345678901234567\n", "x\n"}) {
    const RcPtr<ByteStream> stream = streamFromString(body);
    ZarnCode code = 0;
    EXPECT_FALSE(zarn_dynatrans_read(*stream, code, nullptr, nullptr)) << body;
    EXPECT_EQ(code, zarnCode(ZarnKind::BadData, ZarnComponent::Dynatrans));
  }
}

TEST(Dynatrans, ATextThatDoesNotParseKeepsItsLineUnderTheStreamCode) {
  const std::string text = "  0 -> 1 [color=red];";
  // The length is right, 21, so the failure has to come from parsing the text and not from the
  // length check.
  const std::string body = std::to_string(text.size()) + "\n" + text;
  const RcPtr<ByteStream> stream = streamFromString(body);
  // Called directly because its status carries a message, while zarn_dynatrans_read hands out only
  // a code.
  const ZarnOr<RcPtr<dynatrans>> read = readDynatrans(*stream, nullptr, nullptr);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.status().code(), zarnError(ZarnKind::BadData, ZarnComponent::Dynatrans));
  // Lines are counted from 0.
  EXPECT_EQ(read.status().message(), "Problem reading line 0.");
}

TEST(Dynatrans, AFailedWriteIsReported) {
  const RcPtr<dynatrans> t = test::randomTransducer(1);
  const RcPtr<ByteStream> stream = test::failingStream(StreamMode::Write, 20);
  EXPECT_EQ(zarn_write(*t, *stream), zarnCode(ZarnKind::WriteFailed));
}

}  // namespace
}  // namespace vrn
