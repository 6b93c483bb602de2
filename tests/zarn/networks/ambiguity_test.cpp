/*
 * Checks how labels with several outputs are found, reported and split apart. A zarn_ambiguity
 * record is built from a transducer first, and zarn_disambiguate and the report then work from
 * that record. The split machine carries marked empty inputs, which withoutMarks folds back so
 * that its paths can be compared with the original.
 */
#include "zarn/networks/ambiguity.h"

#include <gtest/gtest.h>

#include "arc_lines.h"
#include "core/stream/memory_streams.h"
#include "support/trans_paths.h"

namespace vrn::test {
namespace {

using Lines = std::vector<std::string>;

// The marks read as empty, as a search reads them.
RcPtr<dynatrans> withoutMarks(const zarn_trans& t) {
  RcPtr<dynatrans> copy = zarn_dynatrans_new();
  zarn_visit_arcs(t, [&](const zarn_trans& s, uint32_t arc, uint32_t from, uint32_t to) {
    const std::string_view input = zarn_arc_ilabel_text(s, arc);
    // The prefix is the two UTF-8 bytes of "ε", so marks such as "εd1" become plain "ε" too. The
    // view spans a whole C string, which makes data() end in a null.
    copy->addArc(from, to, input.starts_with("\xCE\xB5") ? "\xCE\xB5" : input.data(), zarn_arc_olabel_text(s, arc),
                 zarn_arc_weight(s, arc));
  });
  for (const uint32_t f : zarn_final_states(t)) {
    copy->addFinal(f);
    copy->setFinalWeight(f, zarn_final_weight(t, f));
    if (const char* text = zarn_final_output(t, f)) copy->setFinalOutput(f, text);
  }
  return copy;
}

TEST(Ambiguity, AMachineWithoutAmbiguousLabelsComesBackItself) {
  // "x" is the output of both a and b, but each input has one output only, so nothing is
  // ambiguous.
  const RcPtr<dynatrans> t = machineOf({{0, 1, "a", "x"}, {1, 2, "b", "x"}, {0, 2, "c", "y"}}, {2});
  zarn_ambiguity record(*t);
  EXPECT_FALSE(zarn_is_ambiguous(record));
  EXPECT_EQ(record.largestOutputCount(), 1U);
  EXPECT_EQ(zarn_disambiguate(record, *t).get(), t.get());
}

TEST(Ambiguity, EachArcOfAnAmbiguousLabelGetsItsOwnMarkAndPaysItsWeightOnce) {
  const RcPtr<dynatrans> t =
      machineOf({{0, 1, "a", "x", 2}, {0, 1, "a", "y", 2}, {1, 2, "a", "x", 0.5}, {1, 2, "b", "z", 1}}, {2});
  zarn_set_final_weight(*t, 2, 0.25);
  zarn_set_final_output(*t, 2, "done");
  zarn_ambiguity record(*t);
  ASSERT_TRUE(zarn_is_ambiguous(record));
  EXPECT_EQ(record.largestOutputCount(), 2U);

  const TransPtr result = zarn_disambiguate(record, *t);
  ASSERT_NE(result.get(), t.get());
  EXPECT_EQ(record.disambiguated().get(), result.get());
  const std::string eps = "\xCE\xB5";
  // Marks count arcs, not outputs: the second a:x gets d3, not d1 again. New states 3 to 5 follow
  // the old ones, the first half keeps the weight and the second has none.
  EXPECT_EQ(arcLines(*result),
            (Lines{"0>3 a:" + eps + "/2", "0>4 a:" + eps + "/2", "3>1 " + eps + "d1:x", "4>1 " + eps + "d2:y",
                   "1>5 a:" + eps + "/0.5", "1>2 b:z/1", "5>2 " + eps + "d3:x", "F 2"}));
  EXPECT_EQ(zarn_final_weight(*result, 2), 0.25F);
  EXPECT_STREQ(zarn_final_output(*result, 2), "done");
  EXPECT_TRUE(samePaths(listPaths(*t), listPaths(*withoutMarks(*result))));
}

TEST(Ambiguity, TheReportListsEachAmbiguousLabelWithItsOutputs) {
  const RcPtr<dynatrans> t = machineOf({{0, 1, "a", "x"}, {0, 1, "a", "y"}, {1, 2, "b", "z"}}, {2});
  zarn_ambiguity record(*t);
  String text(256, '\0');
  const RcPtr<ByteStream> stream = streamFromMemory(text.data(), text.size(), StreamMode::Write);
  ASSERT_TRUE(zarn_ambiguity_report(record, *stream));
  text.resize(stream->bytesWritten);
  // The order of the outputs is the set's own; both lines are there once.
  EXPECT_TRUE(text == "Ambiguity report:\n\na:x\na:y\n" || text == "Ambiguity report:\n\na:y\na:x\n") << text;

  // The heading with its blank line takes 19 bytes, so 20 hold it but not the first four-byte
  // entry.
  char small[20];
  const RcPtr<ByteStream> full = streamFromMemory(small, sizeof small, StreamMode::Write);
  EXPECT_FALSE(zarn_ambiguity_report(record, *full));
}

}  // namespace
}  // namespace vrn::test
