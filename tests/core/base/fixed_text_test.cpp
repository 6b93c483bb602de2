/*
 * Checks that a FixedText cuts what does not fit, stays terminated and reports the uncut length,
 * for assigning, formatting and appending alike.
 */
#include "core/base/fixed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vrn {
namespace {

TEST(FixedText, CutsLongTextAtItsCapacityWhicheverWayItIsWritten) {
  // A capacity of 8 includes the terminator, so seven characters are kept.
  FixedText<8> text;
  EXPECT_TRUE(text.empty());
  const struct {
    std::string given;
    std::string kept;
  } cases[] = {{"", ""}, {"seven!!", "seven!!"}, {"eight!!!", "eight!!"}, {std::string(300, 'x'), "xxxxxxx"}};
  for (const auto& c : cases) {
    text.assign(c.given);
    EXPECT_EQ(text.view(), c.kept) << c.given;
    EXPECT_EQ(text.format("%s", c.given.c_str()), c.given.size());
    EXPECT_STREQ(text.c_str(), c.kept.c_str()) << c.given;
  }
  text.clear();
  EXPECT_EQ(text.view(), "");
}

TEST(FixedText, AppendsBehindItsTextUpToTheCapacity) {
  FixedText<8> text("ab: ");
  EXPECT_EQ(text.appendFormat("%d", 12), 6u);
  EXPECT_EQ(text.view(), "ab: 12");
  EXPECT_EQ(text.appendFormat("%s", "xyz"), 9u);
  EXPECT_EQ(text.view(), "ab: 12x");
  // The count starts from the text that was kept, not from the earlier uncut length: 7 + 4 = 11.
  EXPECT_EQ(text.appendFormat("%s", "more"), 11u);
  EXPECT_EQ(text.view(), "ab: 12x");
}

TEST(FixedText, TakesAPieceOfItself) {
  FixedText<16> text;
  text.format("%d-%s", 42, "answer");
  // The source lies inside the destination, so the copy has to work with overlapping ranges.
  text.assign(text.view().substr(3));
  EXPECT_EQ(text.view(), "answer");
}

}  // namespace
}  // namespace vrn
