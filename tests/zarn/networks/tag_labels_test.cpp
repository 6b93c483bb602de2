/*
 * Runs the tag label modes on small machines: 0 trims tag markers, 1 escapes tags, 2 restores them
 * and 3 inserts states where tags may loop. Escaping, restoring and trimming rename symbols inside
 * the table that the machines share, so ids stay fixed while the texts change for each machine
 * that uses the table. Inserting is checked by its arcs, as it adds states and arcs of its own. A
 * mode outside these leaves the holder untouched.
 */
#include "zarn/networks/tag_labels.h"

#include <gtest/gtest.h>

#include "arc_lines.h"
#include "zarn/nano/nanotrans.h"

namespace vrn::test {
namespace {

using Lines = std::vector<std::string>;
const std::string eps = "\xCE\xB5";

// Texts come in the order in which the arcs are visited. For the single chain used here that is
// the order from start to end.
std::vector<std::string> outputTexts(const zarn_trans& t) {
  std::vector<std::string> texts;
  zarn_visit_arcs(t, [&](const zarn_trans& s, uint32_t arc, uint32_t, uint32_t) {
    texts.emplace_back(zarn_arc_olabel_text(s, arc));
  });
  return texts;
}

TEST(TagLabels, EscapingAndRestoringTurnEveryTagAroundInPlace) {
  const RcPtr<dynatrans> t = machineOf({{0, 1, eps.c_str(), "{ city"},
                                        {1, 2, "paris", "paris"},
                                        {2, 3, eps.c_str(), "}"},
                                        {3, 4, eps.c_str(), "@time@"},
                                        {4, 5, "at", "@@"},
                                        {5, 6, "x", "}x"}},
                                       {6});
  // The ids are taken before the call, to show afterwards that a renamed tag is still the same
  // symbol and that arcs holding its id need no change.
  zarn_symtab& outputs = *t->outputSymbols();
  const uint32_t city = outputs.find("{ city");
  const uint32_t time = outputs.find("@time@");

  TransPtr escaped;
  ASSERT_EQ(zarn_prepare_tag_labels(escaped, *t, 1), kZarnOk);
  ASSERT_EQ(escaped->kind(), TransKind::Nano);
  EXPECT_EQ(escaped->outputSymbols(), &outputs);
  // The three kinds of tag get different shapes, which is what lets mode 2 tell them apart: "!_"
  // opens, a lone "!" closes and "!time!" is a single tag. "@@" has no name between its signs and
  // is left as it is, while "}x" becomes "!x".
  EXPECT_EQ(outputTexts(*escaped), (Lines{"!_city", "paris", "!", "!time!", "@@", "!x"}));
  EXPECT_EQ(outputs.find("!_city"), city);
  EXPECT_EQ(outputs.find("{ city"), city);  // The old text still finds its symbol.
  EXPECT_EQ(outputs.find("!time!"), time);

  TransPtr restored;
  // Works on the escaped machine, whose outputs are the same table, so this turns the texts of the
  // first machine back as well.
  ASSERT_EQ(zarn_prepare_tag_labels(restored, *escaped, 2), kZarnOk);
  EXPECT_EQ(outputTexts(*restored), (Lines{"{ city", "paris", "}", "@time@", "@@", "}x"}));
  EXPECT_EQ(outputs.find("{ city"), city);
  // Both spellings go on finding the symbol after the way back, just as they did after the way
  // there.
  EXPECT_EQ(outputs.find("!_city"), city);
}

TEST(TagLabels, RenamingLeavesTextsThatLieInReadOnlyMemoryAlone) {
  // A table as a stored record gives it: texts that the table does not own, in constant data.
  static constexpr const char* kTexts[] = {"\xCE\xB5", "\xCE\xB5L", "{ city", "}", "\xCE\xB5@7", "w"};
  const RcPtr<zarn_symtab> table = makeRc<zarn_symtab>(zarn_symtab::Empty{});
  for (const char* text : kTexts) table->appendBorrowed(text);
  // appendBorrowed alone gives no index, and the lookups by text below are made on this table.
  table->buildIndex();
  const RcPtr<dynatrans> t = zarn_dynatrans_new(table.get(), table.get());
  t->addArcIds(0, 1, 4, 2, 0);
  t->addArcIds(1, 2, 5, 3, 0);
  t->addFinal(2);

  TransPtr escaped;
  ASSERT_EQ(zarn_prepare_tag_labels(escaped, *t, 1), kZarnOk);
  EXPECT_STREQ(table->text(2), "!_city");
  // The table has to point to a new text for the renamed symbol. Writing over the old one would
  // change constant data, which may crash.
  EXPECT_STREQ(kTexts[2], "{ city");
  TransPtr trimmed;
  ASSERT_EQ(zarn_prepare_tag_labels(trimmed, *t, 0), kZarnOk);
  // Symbol 4 now reads the same as symbol 0, yet a lookup of that text must still give 0. The
  // trimmed symbol is reached only by its old text or its id.
  EXPECT_EQ(table->text(4), eps);
  EXPECT_EQ(table->find("\xCE\xB5@7"), 4U);
  EXPECT_EQ(table->find(eps), 0U);
}

TEST(TagLabels, TrimmingEmptiesOnlyTagMarkersWithAName) {
  const RcPtr<dynatrans> t = machineOf(
      {{0, 1, (eps + "@12").c_str(), "a"}, {1, 2, (eps + "@").c_str(), "b"}, {2, 3, (eps + "#1").c_str(), "c"}}, {3});
  TransPtr trimmed;
  ASSERT_EQ(zarn_prepare_tag_labels(trimmed, *t, 0), kZarnOk);
  // Only "@12" has something behind the sign and is cut off. A bare "@" stays, and so does "#1",
  // which is no tag marker.
  EXPECT_EQ(arcLines(*trimmed), (Lines{"0>1 " + eps + ":a", "1>2 " + eps + "@:b", "2>3 " + eps + "#1:c", "F 3"}));
}

TEST(TagLabels, OtherModesLeaveTheHolderAlone) {
  const RcPtr<dynatrans> t = machineOf({{0, 1, "a", "a"}}, {1});
  // The holder starts on the input machine itself, so a replaced or cleared holder would show in
  // the pointer.
  TransPtr held = t;
  EXPECT_EQ(zarn_prepare_tag_labels(held, *t, 4), kZarnOk);
  EXPECT_EQ(held.get(), t.get());
}

// Which tags may loop at each inner state: any before the last word, only a closing or single tag right before it.
TEST(TagLabels, InsertingGivesInnerStatesASideStateOfTags) {
  struct Case {
    std::vector<std::string> tags;
    Lines arcs;
  };
  const Case kCases[] = {
      {{"{ city"}, {"0>1 a:a", "1>2 b:b", "F 2"}},
      {{"{ city", "}", "@t@"},
       {"0>1 a:a", "1>2 b:b", "1>3 " + eps + ":" + eps, "3>1 " + eps + ":" + eps, "3>3 }:}", "3>3 @t@:@t@", "F 2"}},
  };
  for (const Case& c : kCases) {
    const RcPtr<dynatrans> t = machineOf({{0, 1, "a", "a"}, {1, 2, "b", "b"}}, {2});
    // The tags on offer come from the input table, so it is enough to add them there without an
    // arc that uses them.
    for (const std::string& tag : c.tags) t->inputSymbols()->add(tag);
    TransPtr inserted;
    ASSERT_EQ(zarn_prepare_tag_labels(inserted, *t, 3), kZarnOk);
    EXPECT_EQ(arcLines(*inserted), c.arcs);
  }

  // With one more word the two inner states differ. State 1 still has a word to come before the
  // last, so its side state 4 loops on both tags, while state 5, beside state 2, loops only on
  // "}". The start and the final state get none, and new states are numbered behind the existing
  // ones.
  const RcPtr<dynatrans> longer = machineOf({{0, 1, "a", "a"}, {1, 2, "b", "b"}, {2, 3, "c", "c"}}, {3});
  longer->inputSymbols()->add("{ city");
  longer->inputSymbols()->add("}");
  TransPtr inserted;
  ASSERT_EQ(zarn_prepare_tag_labels(inserted, *longer, 3), kZarnOk);
  EXPECT_EQ(arcLines(*inserted), (Lines{"0>1 a:a", "1>2 b:b", "1>4 " + eps + ":" + eps, "2>3 c:c",
                                        "2>5 " + eps + ":" + eps, "4>1 " + eps + ":" + eps, "4>4 { city:{ city",
                                        "4>4 }:}", "5>2 " + eps + ":" + eps, "5>5 }:}", "F 3"}));
}

}  // namespace
}  // namespace vrn::test
