/*
 * Checks the packed transducer (nanotrans) against the dynamic one it is made from. Most tests
 * build a small dynatrans, pass it through `converted`, and compare labels, weights, targets or
 * whole path lists of the two. Others start from zarn_nano_new, where capacity and field widths
 * are fixed at creation, so that adding, sorting and changing tables run up against those limits.
 * A weight is stored as a whole number of steps above an offset, (weight - offset) * 2^wshift, and
 * reads back rounded to a step. Conversion and creation report failure as a result code, while
 * adding a bad arc ends the process.
 */
#include "zarn/nano/nanotrans.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cmath>
#include <tuple>

#include "support/trans_paths.h"
#include "zarn/graph/operations.h"

namespace vrn {
namespace {

// A chain 0 -> 1 -> ... with the given arc weights, the last state final.
RcPtr<dynatrans> chain(std::initializer_list<float> weights) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  uint32_t state = 0;
  for (const float weight : weights) {
    // State 0 is already a start, so only the arcs and the final state are added. Arc i leaves
    // state i: chain({1, 2}) has the arcs 0 -> 1 and 1 -> 2 with state 2 final. With one arc per
    // state, sorting within a state cannot renumber them, so tests may address arcs by position.
    zarn_add_arc(*t, state, state + 1, "a", "x", weight);
    ++state;
  }
  zarn_add_final(*t, state);
  return t;
}

// Passing no symbol tables leaves the conversion to supply its own. A failed conversion is
// recorded here, but the function still returns, possibly with a null pointer; gtest's ASSERT
// macros cannot be used in a function that returns a value, so callers that need the result assert
// it themselves.
RcPtr<nanotrans> converted(const zarn_trans& t, int32_t wbits = 8) {
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, t, wbits, nullptr, nullptr), kZarnOk);
  return nano;
}

TEST(NanoWeights, QuantiseAsTheExamplesWork) {
  struct Case {
    // An initializer_list only points at its numbers. They live as long as the `cases` array that
    // is initialised with them, so the loop must go over that array and not over copies that
    // outlive it.
    std::initializer_list<float> weights;
    int32_t wshift;
    float offset;
    float probe;
    uint32_t stored;
    bool held = false;  // Kept at the top of the field, so more than half a step away.
  };
  // wshift is the largest shift that keeps the range below 2^8. For {0, 1.5, 3} the range 3 gives
  // 3 * 64 = 192, while 3 * 128 = 384 is too much, so the shift is 6 and 1.5 is stored as 1.5 * 64
  // = 96. For {-2, 0, 2} the range 4 would give exactly 256 at shift 6, so it is 5, and 2 is
  // stored as (2 + 2) * 32 = 128.
  const Case cases[] = {
      {{0, 1.5F, 3}, 6, 0, 1.5F, 96},
      {{-2, 0, 2}, 5, -2, 2, 128},
      {{0, 0}, 0, 0, 0, 0},
      // A range just below a power of two would reach 2^wbits; it is held to the largest value.
      {{0, 3.999F}, 6, 0, 3.999F, 255, true},
      // All weights alike: the offset holds them exactly.
      {{0.3F, 0.3F}, 0, 0.3F, 0.3F, 0},
      // All weights far above 0: the offset is the smallest.
      {{5, 6}, 7, 5, 6, 128},
  };
  for (const Case& c : cases) {
    const RcPtr<nanotrans> t = converted(*chain(c.weights));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->shape().wshift, c.wshift) << *c.weights.begin();
    EXPECT_FLOAT_EQ(t->shape().offset, c.offset);
    EXPECT_EQ(t->quantise(c.probe), c.stored);
    // Rounding costs at most half a step, 2^(-wshift - 1). The held case gets two steps instead:
    // 3.999 * 64 rounds to 256, is stored as 255 and reads back as 3.984, which is about 0.015 off
    // where half a step is only 0.008.
    EXPECT_NEAR(t->dequantise(c.stored), c.probe, std::ldexp(1.0, -c.wshift - (c.held ? -1 : 1)) + 1e-6);
  }
}

TEST(NanoWeights, ConversionRefusesWeightsThatAreNotFinite) {
  for (const float weight : {NAN, INFINITY}) {
    RcPtr<nanotrans> t;
    // The first arc is finite, so the check has to reach every arc and not just the first. The
    // output pointer stays null on refusal.
    EXPECT_EQ(zarn_to_nano(t, *chain({1, weight}), 8, nullptr, nullptr), 0x1300000cU);
    EXPECT_FALSE(t);
  }
}

TEST(NanoWeights, SettingAWeightKeepsItInsideItsField) {
  const RcPtr<nanotrans> t = converted(*chain({0, 1, 2}));
  // The weights 0 to 2 give 64 steps per unit, so 1000 would need the value 64000 in an 8-bit
  // field. It is held to 255, which reads as 3.984; without that, the upper bits would run into
  // the neighbouring fields of the packed arc. Below the offset the stored value is held to 0.
  zarn_arc_set_weight(*t, 0, 1000);
  EXPECT_EQ(zarn_arc_ilabel(*t, 1), zarn_arc_ilabel(*t, 0));
  EXPECT_EQ(zarn_arc_next_state(*t, 0), 1U);  // The target next to the weight is untouched.
  EXPECT_FLOAT_EQ(zarn_arc_weight(*t, 0), t->dequantise(255));
  zarn_arc_set_weight(*t, 0, -1000);
  EXPECT_FLOAT_EQ(zarn_arc_weight(*t, 0), t->shape().offset);
}

TEST(Nano, ConversionKeepsThePathsOfRandomTransducers) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    // Every third seed adds further start states. The nano form must still end up with exactly one
    // start, so for these seeds the conversion has to join them without changing any path.
    const RcPtr<dynatrans> t = test::randomTransducer(seed, {.extraStarts = seed % 3 == 0});
    const RcPtr<nanotrans> nano = converted(*t);
    ASSERT_TRUE(nano);
    // Quarters in 8 bits over a range below 32 are exact.
    EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*nano))) << seed;
    EXPECT_TRUE(zarn_is_sorted(*nano));
    EXPECT_EQ(zarn_start_states(*nano).size(), 1U);
  }
}

// Four bits leave the values 0 to 15. The weights span -0.61 to 2.9, a range of 3.51, and 3.51 * 4
// = 14.04 fits where 3.51 * 8 does not, so a step is 0.25 and each arc may be off by 0.125. Over a
// path of five arcs the errors can add up to 0.625 at most.
TEST(Nano, ConversionWithFewBitsStaysWithinHalfAStepPerArc) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  const float weights[] = {0.1F, 1.37F, -0.61F, 2.9F, 0.77F};
  for (uint32_t i = 0; i < 5; ++i) zarn_add_arc(*t, i, i + 1, "a", "b", weights[i]);
  zarn_add_final(*t, 5);
  const RcPtr<nanotrans> nano = converted(*t, 4);
  const double step = std::ldexp(1.0, -nano->shape().wshift);
  double exact = 0;
  double read = 0;
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_LE(std::fabs(zarn_arc_weight(*nano, i) - weights[i]), step / 2 + 1e-6) << i;
    exact += weights[i];
    read += zarn_arc_weight(*nano, i);
  }
  EXPECT_LE(std::fabs(exact - read), 5 * step / 2);
}

TEST(Nano, OneStateWithoutArcs) {
  // A new dynamic transducer already has state 0, so this is the smallest input there is. No
  // target and no arc offset has to be told apart, hence the fields of zero bits.
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  const RcPtr<nanotrans> nano = converted(*t);
  const NanoShape& s = nano->shape();
  EXPECT_EQ(s.sbits, 0U);
  EXPECT_EQ(s.arcOffsetBits, 0U);
  EXPECT_EQ(s.stateNBits, 7U);
  EXPECT_EQ(s.wshift, 0);
  EXPECT_EQ(s.offset, 0);
  EXPECT_EQ(s.start, 0U);
  EXPECT_TRUE(zarn_arcs_out(*nano, 0).done());
  // State 5 does not exist; asking for its arcs gives an empty walk rather than an error.
  EXPECT_TRUE(zarn_arcs_out(*nano, 5).done());
}

// Arcs of no bits take no data, so a damaged shape could claim four billion of them and have every check walk them all.
TEST(Nano, AShapeWhoseArcsHaveNoBitsHoldsOneArcAtMost) {
  NanoShape shape;
  shape.states = 1;
  shape.stateBits = 1;
  shape.capacity = 2;
  // One arc of no bits is accepted because a single target needs no bits. The second row claims
  // two arcs with nothing stored for them and is refused; one bit per arc makes the same count
  // sound again.
  for (const auto& [arcs, sbits, sound] : {std::tuple{1, 0U, true}, {2, 0U, false}, {2, 1U, true}}) {
    shape.arcs = static_cast<uint64_t>(arcs);
    // arcbits is the total width of an arc, so it has to follow sbits or the shape would
    // contradict itself for another reason than the one under test.
    shape.sbits = shape.arcbits = sbits;
    EXPECT_EQ(zarn_nano_shape_sound(shape), sound) << arcs << " arcs of " << sbits << " bits";
  }
}

TEST(Nano, SeveralStartsAreJoinedAndALoneFinalStartKeepsItsMarks) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 2, "a", "x", 1);
  zarn_add_arc(*t, 1, 2, "b", "y", 2);
  // State 0 is a start from the beginning, so this makes a second one. Both a:x/1 and b:y/2 must
  // survive the joining as separate paths.
  zarn_add_start(*t, 1);
  zarn_add_final(*t, 2);
  const RcPtr<nanotrans> joined = converted(*t);
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*joined)));

  RcPtr<dynatrans> lone = zarn_dynatrans_new();
  zarn_add_final(*lone, 0);
  // Start and final are the same state here, so the only path has no arcs and its whole weight
  // sits in the final weight. That weight is lost if only arcs are carried over.
  zarn_set_final_weight(*lone, 0, 0.5F);
  const RcPtr<nanotrans> nano = converted(*lone);
  EXPECT_TRUE(zarn_is_final(*nano, 0));
  EXPECT_TRUE(zarn_is_start(*nano, 0));
  EXPECT_TRUE(test::samePaths(test::listPaths(*lone), test::listPaths(*nano)));
}

TEST(Nano, ConversionWorksOverATableWithoutIndex) {
  const RcPtr<dynatrans> t = test::randomTransducer(4);
  RcPtr<zarn_symtab> inputs = zarn_symtab_new(0);
  // The table is empty and has no index, yet the conversion must add the labels to it and keep
  // this very table, as the pointer comparison below shows. The result is then not marked hpacked,
  // unlike one made without a table given.
  inputs->dropIndex();
  RcPtr<nanotrans> nano;
  ASSERT_EQ(zarn_to_nano(nano, *t, 8, inputs.get(), nullptr), kZarnOk);
  EXPECT_EQ(zarn_input_symbols(*nano), inputs.get());
  EXPECT_FALSE(zarn_nano_hpacked(*nano));
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*nano)));
}

TEST(Nano, ConversionRefusesAnEmptyInputText) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  // The dynamic transducer accepts an empty input text, so the conversion is the place that has to
  // turn it down.
  zarn_add_arc(*t, 0, 1, "", "x", 0);
  RcPtr<nanotrans> nano;
  EXPECT_EQ(zarn_to_nano(nano, *t, 8, nullptr, nullptr), 0x1300000cU);
}

TEST(Nano, FindsLabelsBySortedBisection) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  // The labels go in out of order. Bisection only works on sorted arcs, so finding all five shows
  // that the conversion sorted them.
  for (const char* label : {"d", "b", "a", "c", "e"}) zarn_add_arc(*t, 0, 1, label, label, 0);
  zarn_add_final(*t, 1);
  const RcPtr<nanotrans> nano = converted(*t);
  const zarn_symtab& table = *zarn_input_symbols(*nano);
  for (const char* label : {"a", "b", "c", "d", "e"}) {
    const auto arc = zarn_find_label(*nano, 0, table.find(label));
    ASSERT_TRUE(arc) << label;
    EXPECT_STREQ(zarn_arc_ilabel_text(*nano, *arc), label);
  }
  // Preset to a value the search would not produce, so that a write on failure can be seen. Id 1
  // lies below the ids of all five labels, so the failed search leaves the position where it would
  // stand, the first arc of the state.
  uint32_t arc = 7;
  EXPECT_FALSE(zarn_nano_find_label(*nano, 0, 1, arc));  // "εL" is on no arc.
  EXPECT_EQ(arc, nano->firstArc(0));
  // State 1 has no arcs and state 9 does not exist; both give no arc instead of an invalid read.
  EXPECT_FALSE(zarn_find_label(*nano, 1, table.find("a")));
  EXPECT_FALSE(zarn_find_label(*nano, 9, table.find("a")));
}

TEST(Nano, AddingClearsTheSortedFlagAndSortingOrdersEachRunOnce) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(0);
  for (const char* label : {"a", "b", "c"}) table->add(label);
  RcPtr<nanotrans> t;
  // Room for four arcs, two states and a 3-bit arc count per state, so state 0 can hold up to
  // seven arcs. The scale for 0 to 3 has 64 steps per unit, so the weights below are stored
  // exactly and can be compared with ==.
  ASSERT_EQ(zarn_nano_new(4, 2, table.get(), table.get(), zarn_nano_weight_scale(0, 3, 8), 8, 3, t), kZarnOk);
  // Sorting a transducer without arcs has nothing to move but still sets the flag, which the first
  // added arc must then clear.
  zarn_sort_arcs(*t);
  EXPECT_TRUE(zarn_is_sorted(*t));
  // Equal labels are ordered by output, then by weight.
  zarn_add_arc(*t, 0, 1, "c", "a", 1);
  zarn_add_arc(*t, 0, 1, "a", "b", 2);
  zarn_add_arc(*t, 0, 1, "a", "b", 0.5F);
  zarn_add_arc(*t, 0, 0, "a", "a", 3);
  EXPECT_FALSE(zarn_is_sorted(*t));
  zarn_sort_arcs(*t);
  EXPECT_TRUE(zarn_is_sorted(*t));
  std::vector<std::tuple<std::string, std::string, float, uint32_t>> arcs;
  for (const uint32_t arc : zarn_arcs_out(*t, 0)) {
    arcs.emplace_back(zarn_arc_ilabel_text(*t, arc), zarn_arc_olabel_text(*t, arc), zarn_arc_weight(*t, arc),
                      zarn_arc_next_state(*t, arc));
  }
  // a:a comes first in spite of its weight of 3, because the output is compared before the weight.
  // Only the two a:b arcs are decided by weight, 0.5 before 2.
  EXPECT_EQ(arcs, (std::vector<std::tuple<std::string, std::string, float, uint32_t>>{
                      {"a", "a", 3, 0}, {"a", "b", 0.5F, 1}, {"a", "b", 2, 1}, {"c", "a", 1, 1}}));
  // The packed words are compared as a whole, so a second sort that swapped equal arcs or rewrote
  // a field would show up.
  const std::vector<uint32_t> words(t->arcWords().begin(), t->arcWords().end());
  zarn_sort_arcs(*t);
  EXPECT_EQ(std::vector<uint32_t>(t->arcWords().begin(), t->arcWords().end()), words);
  // All four places are taken, so the call returns 1 and the arc count stays at four.
  EXPECT_EQ(t->addSelfLoops("a", "a", 0), 1U);
  EXPECT_EQ(zarn_num_arcs(*t), 4U);
}

TEST(Nano, ReplacingTablesMovesTheIdsAndWidensTheFields) {
  const RcPtr<dynatrans> t = test::randomTransducer(9);
  const RcPtr<nanotrans> nano = converted(*t);
  const test::PathList before = test::listPaths(*nano);

  // The same texts at the same ids: nothing moves.
  RcPtr<zarn_symtab> same = zarn_symtab_new(0);
  zarn_input_symbols(*nano)->forEach([&](uint32_t, const char* text) {
    same->add(text);
    return false;
  });
  const std::vector<uint32_t> words(nano->arcWords().begin(), nano->arcWords().end());
  // A null output table leaves the outputs as they are. With equal ids on the input side no word
  // changes, and the arcs may keep their sorted flag.
  ASSERT_EQ(zarn_nano_set_symbols(*nano, same.get(), nullptr), kZarnOk);
  EXPECT_EQ(std::vector<uint32_t>(nano->arcWords().begin(), nano->arcWords().end()), words);
  EXPECT_TRUE(zarn_is_sorted(*nano));

  // Tables that hold many other texts first: every id moves, and the fields grow.
  RcPtr<zarn_symtab> inputs = zarn_symtab_new(0);
  RcPtr<zarn_symtab> outputs = zarn_symtab_new(0);
  // With 300 texts in front, the old labels get ids from 300 up, which need at least 9 bits. All
  // arcs must be repacked to the wider layout, and since the order of the new ids may differ, the
  // sorted flag has to go.
  for (int i = 0; i < 300; ++i) {
    inputs->add("in" + std::to_string(i));
    outputs->add("out" + std::to_string(i));
  }
  const uint32_t ibits = nano->shape().ibits;
  ASSERT_EQ(zarn_nano_set_symbols(*nano, inputs.get(), outputs.get()), kZarnOk);
  EXPECT_GT(nano->shape().ibits, ibits);
  EXPECT_EQ(nano->shape().arcbits,
            nano->shape().sbits + nano->shape().ibits + nano->shape().obits + nano->shape().wbits);
  EXPECT_FALSE(zarn_is_sorted(*nano));
  EXPECT_TRUE(test::samePaths(before, test::listPaths(*nano)));
  zarn_sort_arcs(*nano);
  EXPECT_TRUE(test::samePaths(before, test::listPaths(*nano)));

  // A dynamic transducer is refused with a result code and not converted on the way.
  EXPECT_EQ(zarn_nano_set_symbols(*t, inputs.get(), nullptr), 0x1400000cU);
}

TEST(Nano, ArcsAddedAfterAWideningChangeOfTablesKeepTheirRoom) {
  RcPtr<zarn_symtab> table = zarn_symtab_new(0);
  for (const char* label : {"a", "b"}) table->add(label);
  RcPtr<nanotrans> t;
  // All arcs leave state 0, so the 8-bit count field, which reaches 255, must hold this number
  // too.
  constexpr uint32_t kArcs = 200;
  ASSERT_EQ(zarn_nano_new(kArcs, 2, table.get(), table.get(), zarn_nano_weight_scale(0, 3, 8), 8, 8, t), kZarnOk);
  zarn_add_arc(*t, 0, 1, "a", "b", 1);
  RcPtr<zarn_symtab> wide = zarn_symtab_new(0);
  for (int i = 0; i < 300; ++i) wide->add("w" + std::to_string(i));
  // The room was reserved for 200 arcs with narrow labels. After the change each arc is wider, so
  // the storage must grow for all 200 places, not just for the one arc in use. The texts "a" and
  // "b" are carried into the new table; adding an arc looks its labels up there and does not
  // create them.
  ASSERT_EQ(zarn_nano_set_symbols(*t, wide.get(), wide.get()), kZarnOk);
  for (uint32_t i = 1; i < kArcs; ++i) zarn_add_arc(*t, 0, i % 2, i % 3 == 0 ? "a" : "w7", "b", 2);
  ASSERT_EQ(zarn_num_arcs(*t), kArcs);
  for (const uint32_t arc : zarn_arcs_out(*t, 0)) {
    // The arcs are not sorted, so arc i is the one added at step i. Arc 0 is from before the
    // change and goes to state 1, which the i % 2 pattern would not give.
    EXPECT_STREQ(zarn_arc_ilabel_text(*t, arc), arc == 0 || arc % 3 == 0 ? "a" : "w7") << arc;
    EXPECT_STREQ(zarn_arc_olabel_text(*t, arc), "b");
    EXPECT_EQ(zarn_arc_next_state(*t, arc), arc == 0 ? 1 : arc % 2);
  }
}

TEST(Nano, LookaheadIndexHoldsWhatEachStateEmitsNext) {
  // 0 -a:ε-> 1 -b:y-> 2, 0 -c:z-> 2: state 0 may emit y (through the empty output) and z.
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "ε", 0);
  zarn_add_arc(*t, 1, 2, "b", "y", 0);
  zarn_add_arc(*t, 0, 2, "c", "z", 0);
  zarn_add_final(*t, 2);
  const RcPtr<nanotrans> nano = converted(*t);
  EXPECT_FALSE(nano->lookahead());
  ASSERT_EQ(zarn_nano_build_lookahead(*nano, 6), 0U);
  ASSERT_TRUE(nano->lookahead());
  const auto holds = [&](uint32_t state, std::string_view text) {
    char key[128];
    // The key is written while the arguments are worked out, before `test` reads the buffer.
    return nano->lookahead()->test(key, zarn_nano_lookahead_key(text, state, key));
  };
  EXPECT_TRUE(holds(0, "y"));
  EXPECT_TRUE(holds(0, "z"));
  EXPECT_TRUE(holds(1, "y"));
  EXPECT_EQ(nano->lookahead()->n(), 4U);  // Three keys.
  EXPECT_EQ(zarn_nano_build_lookahead(*t, 6), 1U);

  const std::string longText(200, 'w');
  char key[128];
  const size_t length = zarn_nano_lookahead_key(longText, 0x01020304, key);
  // A key is the text cut to 124 bytes, followed by the state in four bytes, lowest first, so it
  // fits the 128-byte buffer whatever the text. Two texts that agree in their first 124 bytes
  // share a key for the same state.
  ASSERT_EQ(length, 128U);
  EXPECT_EQ(std::string(key, 124), longText.substr(0, 124));
  EXPECT_EQ(std::string(key + 124, 4), "\x04\x03\x02\x01");
}

TEST(Nano, DescribeLeavesTheLocaleAlone) {
  const RcPtr<nanotrans> nano = converted(*chain({1}));
  // Copied into a string because a later setlocale call may overwrite what the returned pointer
  // refers to.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const std::optional<String> text = zarn_describe(*nano);
  ASSERT_TRUE(text);
  EXPECT_EQ(std::setlocale(LC_NUMERIC, nullptr), before);
  EXPECT_THAT(std::string(*text), testing::StartsWith("Version 14\nStates: 2\nArcs: 1\nInput Strings 3\n"));
  EXPECT_THAT(std::string(*text), testing::HasSubstr("rhash 0000000000000000\nhpacked 1\n"));
}

TEST(Nano, SlotsThatCannotChangeAnythingSaySo) {
  const RcPtr<nanotrans> nano = converted(*chain({1}));
  EXPECT_STREQ(zarn_type_name(*nano), "nano transducer");
  EXPECT_EQ(nano->deleteState(0), 0xFFFFFFFFU);
  EXPECT_EQ(nano->removeStart(0), 0xFFFFFFFFU);
  EXPECT_EQ(zarn_reverse(*nano), 0U);
  // State 1 does have an incoming arc, from state 0. An empty walk here means that incoming arcs
  // cannot be listed, not that there are none.
  EXPECT_TRUE(zarn_arcs_in(*nano, 1).done());
  EXPECT_EQ(zarn_max_out_arcs(*nano), 1U);
  EXPECT_EQ(zarn_nano_omit_symbols(*nano, 1), 0);
  EXPECT_EQ(zarn_set_embedded(*nano, 0), 1);
  EXPECT_EQ(zarn_nano_omit_symbols(*chain({1}), 1), 0);
  EXPECT_EQ(zarn_nano_set_hpacked(*chain({1})), 18U);
}

using NanoDeath = testing::Test;

// The messages go to standard output, which the death test does not read.
#define EXPECT_NANO_DEATH(statement, message) \
  EXPECT_DEATH(                               \
      {                                       \
        dup2(2, 1);                           \
        statement;                            \
      },                                      \
      message)

TEST(NanoDeath, BrokenInvariantsEndTheProcessWithTheirMessage) {
  // Two arcs and three states, with no spare room: state 7 is out of range and a third arc would
  // be number 2, one past the end.
  const RcPtr<nanotrans> nano = converted(*chain({1, 2}));
  EXPECT_NANO_DEATH(zarn_add_arc_ids(*nano, 7, 0, 2, 2, 0), "nano transducer has totally failed.\nERROR: State 7 was");
  EXPECT_NANO_DEATH(zarn_add_arc_ids(*nano, 0, 1, 2, 2, 0), "Arc 2 has surpassed the allocation limit");
  EXPECT_NANO_DEATH(zarn_arc_prev_state(*nano, 0), "s_prev_state is not implemented for nano transducer");
  EXPECT_NANO_DEATH(zarn_add_arc(*nano, 0, 1, "", "x", 0), "Invalid input value ''");
  // 4294967295 is the id a lookup gives for a text that is not in the table.
  EXPECT_NANO_DEATH(zarn_add_arc(*nano, 0, 1, "zz", "x", 0), "No string for input id 4294967295. --> zz");

  RcPtr<nanotrans> roomy;
  RcPtr<zarn_symtab> table = zarn_symtab_new(0);
  // There is room for ten arcs, so the capacity cannot be what stops the two calls below. The
  // first fails on its label id 2, from a state that still has no arcs; the second has valid ids
  // but would be the second arc of state 0.
  ASSERT_EQ(zarn_nano_new(10, 2, table.get(), table.get(), {}, 8, 1, roomy), kZarnOk);
  zarn_add_arc_ids(*roomy, 0, 1, 1, 1, 0);
  // An id beyond the label width, and a second arc beyond the one-bit count, would spill into the next field.
  EXPECT_NANO_DEATH(zarn_add_arc_ids(*roomy, 1, 0, 2, 1, 0), "does not fit its field");
  EXPECT_NANO_DEATH(zarn_add_arc_ids(*roomy, 0, 0, 1, 1, 0), "more arcs than its field holds");
}

TEST(Nano, MakingOneTooLargeForItsBitsFails) {
  RcPtr<nanotrans> t;
  RcPtr<zarn_symtab> table = zarn_symtab_new(0);
  // 2^60 arcs with 32 weight bits each come to 2^65 bits, more than a 64-bit count can hold, so
  // the size must be refused before anything is allocated.
  EXPECT_EQ(zarn_nano_new(uint64_t{1} << 60, 4, table.get(), table.get(), {}, 32, 7, t), 0xb00000cU);
  EXPECT_FALSE(t);
}

}  // namespace
}  // namespace vrn
