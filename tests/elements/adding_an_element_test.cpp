// The sample element of the page on adding an element type, which the build compiles from the page.
#include "support/element_rig.h"

extern "C" int dataFlow_register_pointwise1Clip();

namespace vrn::test {
namespace {

using Shorts = std::vector<int16_t>;

class AddingAnElement : public testing::Test {
 protected:
  AddingAnElement() { EXPECT_EQ(dataFlow_register_pointwise1Clip(), 0); }
};

TEST_F(AddingAnElement, TheSampleLimitsEachValueOfAVector) {
  ElementRig rig("pointwise1-clip", {{"vector-size", 3}, {"threshold", 100}});
  EXPECT_EQ(rig.push<int16_t>({-300, 50, 300, 7, -100, 101}).take<int16_t>(), (Shorts{-100, 50, 100, 7, -100, 100}));
}

TEST_F(AddingAnElement, TheSampleRefusesALimitThatWouldSwapTheBoundsAndKeepsTheOldOne) {
  ElementRig rig("pointwise1-clip", {{"vector-size", 1}, {"threshold", 10}});
  EXPECT_EQ(refusalOf([&] { rig.set("e.threshold", -1); }), "5 A limit of -1 would swap the bounds.");
  EXPECT_EQ(refusalOf([&] { rig.set("e.threshold", 40000); }).substr(0, 2), "5 ");
  EXPECT_EQ(rig.push<int16_t>({-300, 300}).take<int16_t>(), (Shorts{-10, 10}));
}

}  // namespace
}  // namespace vrn::test
