// The graph text and the weight texts that both text forms share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "support/paths.h"
#include "support/trans_paths.h"
#include "zarn/graph/dot_text.h"
#include "zarn/graph/weight_text.h"

namespace vrn {
namespace {

// The digit count is an upper bound: 1.5 with 2 digits gives "1.5". A value that rounds to zero
// loses its sign. With one digit the tie 2.25 goes to the even 2.2, and -2.25 away from zero to
// -2.3. 2.35 is no tie, since the nearest float lies just below it, so it gives 2.3.
TEST(WeightText, RoundsTiesOfPositiveValuesToEvenAndOfNegativeOnesAway) {
  struct Case {
    float weight;
    uint32_t digits;
    const char* text;
  };
  for (const Case& c :
       {Case{1.5F, 2, "1.5"}, Case{2.0F, 2, "2"}, Case{-0.25F, 2, "-0.25"}, Case{-0.0F, 2, "0"}, Case{-0.001F, 2, "0"},
        Case{2.25F, 1, "2.2"}, Case{3.25F, 1, "3.2"}, Case{-2.25F, 1, "-2.3"}, Case{2.35F, 1, "2.3"},
        Case{0.5F, 0, "0"}, Case{1.5F, 0, "2"}, Case{1e7F, 2, "10000000"}, Case{0.1234567F, 6, "0.123457"},
        // Zeros after the point, and values too large for whole units, which take the general format.
        Case{0.05F, 2, "0.05"}, Case{-0.05F, 2, "-0.05"}, Case{0.007F, 3, "0.007"}, Case{10.5F, 2, "10.5"},
        Case{1e20F, 2, "100000002004087734272"}, Case{INFINITY, 2, "inf"}, Case{-INFINITY, 2, "-inf"}}) {
    EXPECT_EQ(zarn_format_weight(c.weight, c.digits), c.text) << c.weight << " to " << c.digits;
  }
  // zarn_round_to_int takes halves away from zero on both sides, whereas zarn_round_half_even
  // takes 4.5 down to the even 4.
  EXPECT_EQ(zarn_round_to_int(-2.5), -3);
  EXPECT_EQ(zarn_round_to_int(2.5), 3);
  EXPECT_EQ(zarn_round_half_even(4.5), 4);
}

// The counts agree with bits times log10(2), about 0.301, rounded up: 6 bits give 1.81 and so 2
// digits, 19 give 5.72 and so 6.
TEST(WeightText, BitsAreNotDecimals) {
  EXPECT_EQ(zarn_weight_digits(6), 2U);
  EXPECT_EQ(zarn_weight_digits(4), 2U);
  EXPECT_EQ(zarn_weight_digits(2), 1U);
  EXPECT_EQ(zarn_weight_digits(19), 6U);
  EXPECT_EQ(zarn_weight_digits(0), 0U);
}

String dotOf(const zarn_trans& t, int bits = 6) {
  String text;
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that gives one back.
  EXPECT_EQ(zarn_dot_text(t, bits, text), kZarnOk);
  return text;
}

// Red marks the arc with an output, blue the one with an input alone, black and dotted the one
// with neither. Grey marks a state that is no start. An arc weight is written even when it is 0,
// but a final weight has six decimals and is left out when it is 0, as for state 2.
TEST(DotText, WritesArcsColouredByWhatTheyCarryAndStatesByTheirMarks) {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "a", "b", 1.5);
  zarn_add_arc(*t, 1, 2, "a", "ε", 0);
  zarn_add_arc(*t, 2, 0, "ε", "ε", -0.25);
  zarn_add_final(*t, 1);
  zarn_add_final(*t, 2);
  zarn_set_final_weight(*t, 1, 0.25);
  zarn_set_final_output(*t, 2, "o");
  EXPECT_EQ(dotOf(*t),
            "digraph {\n  rankdir=LR\n"
            "  0 -> 1 [label=\"a:b/1.5\",color=red];\n"
            "  1 -> 2 [label=\"a:ε/0\",color=blue];\n"
            "  2 -> 0 [label=\"ε:ε/-0.25\",color=black,style=dotted];\n"
            "  0 [shape=circle];\n"
            "  1 [color=grey,shape=doublecircle,label=\"1/0.250000\"];\n"
            "  2 [color=grey,shape=doublecircle,label=\"2:o\"];\n"
            "}");
}

// Labels that a naive reader takes for structure.
RcPtr<dynatrans> awkward() {
  const RcPtr<dynatrans> t = zarn_dynatrans_new();
  // The weights here are multiples of a quarter, so the two decimals that 6 bits give write them
  // exactly and reading them back loses nothing.
  zarn_add_arc(*t, 0, 1, "say \"hi\"", "]", 1.25);
  zarn_add_arc(*t, 1, 2, "->", "doublecircle", -2.5);
  zarn_add_arc(*t, 2, 0, "back\\slash", "a/b", 0);
  zarn_add_arc(*t, 1, 3, "color=grey", "x\\", 0.5);
  zarn_add_final(*t, 2);
  zarn_add_final(*t, 3);
  zarn_set_final_weight(*t, 2, -0.75);
  zarn_set_final_output(*t, 2, std::string(80, 'w').append(" -> ] \"").c_str());
  zarn_set_final_weight(*t, 3, 3);
  // An input holding colons, and a final output that ends as a weight would, without a weight.
  zarn_add_arc(*t, 3, 4, "12:30:", "x:y", 0);
  zarn_add_final(*t, 4);
  zarn_set_final_output(*t, 4, "w/2");
  return t;
}

TEST(DotText, ReadsBackLabelsHoldingQuotesBracketsAndArrows) {
  const RcPtr<dynatrans> t = awkward();
  const String text = dotOf(*t);
  RcPtr<dynatrans> back;
  String error;
  ASSERT_EQ(zarn_read_dot_text(back, error, text, nullptr, nullptr), kZarnOk) << error;
  // Writing the result again has to give the same text, which also covers state numbers and arc
  // order, on which the path lists do not depend.
  EXPECT_EQ(dotOf(*back), text);
  EXPECT_TRUE(test::samePaths(test::listPaths(*t), test::listPaths(*back)));
  EXPECT_STREQ(zarn_final_output(*back, 2), zarn_final_output(*t, 2));
  // A reader that split the number off would give "w" with a weight of 2.
  EXPECT_STREQ(zarn_final_output(*back, 4), "w/2");
  EXPECT_EQ(zarn_final_weight(*back, 4), 0);
  EXPECT_STREQ(zarn_arc_ilabel_text(*back, 4), "12:30:");
}

TEST(DotText, GraphvizParsesIt) {
  const test::TempDir dir;
  test::writeFile(dir / "awkward.dot", std::string(dotOf(*awkward())));
  // The canonical form that dot prints keeps every arc, with its label unchanged.
  const test::CommandResult canon = test::runCommand("dot -Tcanon " + dir / "awkward.dot");
  ASSERT_EQ(canon.exitCode, 0) << canon.err;
  EXPECT_THAT(canon.out, testing::HasSubstr(R"(label="say \"hi\":]/1.25")"));
  EXPECT_THAT(canon.out, testing::HasSubstr(R"(label="->:doublecircle/-2.5")"));
  EXPECT_EQ(std::count(canon.out.begin(), canon.out.end(), '>'), 5 + 2) << canon.out;  // Five arcs, two labels.
}

// In "c:d/x" no number follows the slash, so "d/x" as a whole is the output. State 1 counts as a
// start because its line is not grey; state 0 has no line of its own and gets no mark.
TEST(DotText, ReadsWhatAStateLineSays) {
  RcPtr<dynatrans> t;
  String error;
  const char* text =
      "digraph {\n"
      "  0 -> 1 [label=\"a:b\",color=red];\n"
      "  1 -> 2 [label=\"c:d/x\",color=red];\n"
      "  1 [shape=doublecircle,label=\"1:out/-1.500000\"];\n"
      "  2 [color=grey,shape=doublecircle];\n"
      "}";
  ASSERT_EQ(zarn_read_dot_text(t, error, text, nullptr, nullptr), kZarnOk) << error;
  EXPECT_EQ(zarn_arc_weight(*t, 0), 0);
  EXPECT_STREQ(zarn_arc_olabel_text(*t, 1), "d/x");
  EXPECT_TRUE(zarn_is_start(*t, 1));
  EXPECT_FALSE(zarn_is_start(*t, 0));  // Only what the text marks.
  EXPECT_FALSE(zarn_is_start(*t, 2));
  EXPECT_TRUE(zarn_is_final(*t, 2));
  EXPECT_EQ(zarn_final_weight(*t, 1), -1.5F);
  EXPECT_STREQ(zarn_final_output(*t, 1), "out");
}

// Lines are counted from 0. The number 4000000000 fits into a uint32_t, so the width of a state
// number alone would let it pass; it is refused for being far too large for so short a text.
TEST(DotText, RefusesBrokenLinesAndStateNumbersOutOfProportion) {
  struct Case {
    std::string text;
    const char* error;
  };
  using namespace std::string_literals;
  // The suffix s keeps the full length of a literal. As plain C strings the two texts with a NUL
  // would end there, and the cases would test something else.
  for (const Case& c : {
           Case{"", "Line 0 is NULL."},
           // A label cannot hold a NUL: what follows it would be lost.
           Case{"digraph {\n  0 -> 1 [label=\"a:b\0c\"];\n}"s, "Problem reading line 1."},
           Case{"  1 [shape=doublecircle,label=\"1:\0x/2\"];"s, "Problem reading line 0."},
           Case{"\n\n", "Line 0 is NULL."},
           Case{"digraph {\n  0 -> 1 [label=\"ab\"];\n}", "Problem reading line 1."},
           Case{"digraph {\n  0 -> 1 [label=\"a:b];\n}", "Problem reading line 1."},
           Case{"  0 -> 1 [color=red];", "Problem reading line 0."},
           Case{"  -1 -> 1 [label=\"a:b\"];", "Problem reading line 0."},
           Case{"  0 -> 4000000000 [label=\"a:b\"];", "Problem reading line 0."},
           Case{"{\n  40000000 [shape=circle];", "Problem reading line 1."},
       }) {
    RcPtr<dynatrans> t;
    String error;
    EXPECT_EQ(zarn_read_dot_text(t, error, c.text, nullptr, nullptr), zarnCode(ZarnKind::BadData)) << c.text;
    // A refused text leaves no half-built transducer behind.
    EXPECT_FALSE(t);
    EXPECT_EQ(error, c.error) << c.text;
  }
}

// The table is given for the output side alone, and the input side takes it too. With none given,
// each side gets a table of its own.
TEST(DotText, OneGivenTableServesBothSides) {
  const RcPtr<zarn_symtab> table = zarn_symtab_new(16);
  RcPtr<dynatrans> t;
  String error;
  ASSERT_EQ(zarn_read_dot_text(t, error, "  0 -> 1 [label=\"a:b/1\"];", nullptr, table.get()), kZarnOk);
  EXPECT_EQ(zarn_input_symbols(*t), table.get());
  EXPECT_EQ(zarn_output_symbols(*t), table.get());
  ASSERT_EQ(zarn_read_dot_text(t, error, "  0 -> 1 [label=\"a:b/1\"];", nullptr, nullptr), kZarnOk);
  EXPECT_NE(zarn_input_symbols(*t), zarn_output_symbols(*t));
}

}  // namespace
}  // namespace vrn
