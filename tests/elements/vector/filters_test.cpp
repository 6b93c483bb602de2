/*
 * Exercises filters that carry state from push to push: running averages, a low-pass filter and
 * mean subtraction. Short sequences are checked against outputs worked out by hand, then reset
 * events show which part of the state survives. State can be read from an element once the run has
 * been initialised, and not before.
 */
#include <cmath>

#include "dataflow/element/shared_floats.h"
#include "support/element_rig.h"

namespace vrn::test {
namespace {

using Shorts = std::vector<int16_t>;

TEST(AveragingBank, StartsAsAMeanAndThenDecays) {
  ElementRig rig("pointwise1-ave", {{"filter-scale", makeKeyed("k", std::vector{1.0, -1000.0})},
                                    {"filter-time-constant", makeKeyed("k", Shorts{4, 1})}});
  // For time constant 4 the first four samples give plain means, 64, 64/2, 96/3 and 128/4, and
  // then a quarter is lost per zero: 32, 24, 18. Constant 1 keeps just the newest sample, and 64 *
  // -1000 saturates.
  EXPECT_EQ(rig.push<int16_t>({64, 0, 32, 32, 0, 0}).take<int16_t>(),
            (Shorts{64, -32768, 32, 0, 32, -32000, 32, -32000, 24, 0, 18, 0}));
  rig.send(DataFlowEvent::ResetPartial);
  EXPECT_EQ(rig.push<int16_t>({8}).take<int16_t>(), (Shorts{8, -8000}));
}

TEST(LowPass, FiltersExponentialsAndSaturates) {
  ElementRig rig("pointwise1-lpf", {{"vector-size", 2}, {"coeff:0", 0.5}, {"coeff:1", 0.25}, {"out-min-chunk", 1}});
  // 256 e = 695.9, and then half of that + 256.
  EXPECT_EQ(rig.push<int16_t>({1024, 32767, 0, 0}).take<int16_t>(), (Shorts{696, 32767, 604, 32767}));
}

TEST(LowPass, APartialResetGoesBackToTheOlderSnapshot) {
  ElementRig rig("pointwise1-lpf", {{"vector-size", 1}, {"coeff:0", 1}, {"exp:0", 0}});  // Counts its pushes.
  RcPtr<void> view;
  EXPECT_EQ(refusalOf([&] { rig.check(dataFlowGetRef(rig.flow(), "e.data-ptr", view)); }).substr(0, 3), "36 ");
  rig.init();
  rig.check(dataFlowGetRef(rig.flow(), "e.data-ptr", view));
  // This refers into the object that view holds, so view must stay alive while state is read.
  const Vector<float>& state = rcCast<SharedFloats>(view.get())->values;

  const auto afterPushes = [&](size_t count, DataFlowEvent event) {
    EXPECT_EQ(rig.push(Shorts(count, 1024)).take<int16_t>(), Shorts{});
    rig.send(event);
    return state.at(0);
  };
  // The results fit snapshots 68 samples apart: after 150 samples the last two are at 68 and 136,
  // and the older gives 68. After 135 they are at 0 and 68, which gives 0.
  EXPECT_EQ(afterPushes(150, DataFlowEvent::ResetPartial), 68);
  EXPECT_EQ(afterPushes(1, DataFlowEvent::ResetFull), 0);
  EXPECT_EQ(afterPushes(135, DataFlowEvent::ResetPartial), 0);
  rig.set("e.rollback-interval", 0);
  EXPECT_EQ(afterPushes(150, DataFlowEvent::ResetPartial), 150);
}

TEST(MeanSubtraction, FollowsItsOptions) {
  // At vector size 2 the mean comes from earlier vectors: the first passes unchanged, 13000 - 1000
  // gives 12000, and -32768 - 1000 is limited to -32767.
  const Shorts input{1000, 1000, 1000, 1000, 1000, 1000, 13000, -32768};
  const std::pair<BinBuilder::Settings, Shorts> cases[] = {
      {{}, {1000, 1000, 0, 0, 0, 0, 12000, -32767}},
      {{{"post-mean", 1}, {"byte-limit", 1}}, {1000, 1000, 0, 0, 500, 500, 12500, -32767}},
      {{{"byte-limit", 1}}, {-14, 62, -30, 0, -30, 0, 127, -127}},
      {{{"no-mean-sub:0", 1}}, {-10600, 1000, -10600, 0, -10600, 0, 1400, -32767}},
      {{{"no-mean-sub:0", 1}, {"byte-limit", 1}}, {-127, 62, -127, 0, -127, 0, -9, -127}},
  };
  for (const auto& [settings, expected] : cases) {
    ElementRig rig("pointwise1-meansub", settings);
    rig.set("e.vector-size", 2);
    EXPECT_EQ(rig.push(input).take<int16_t>(), expected);
  }
}

TEST(MeanSubtraction, ForgetsAtItsRateAndOnResets) {
  ElementRig rig("pointwise1-meansub", {{"vector-size", 1}, {"coeff:0", 2.5}});
  EXPECT_EQ(refusalOf([&] { rig.get<int>("e.mean:0"); }).substr(0, 3), "36 ");
  rig.push(Shorts(10, 800)).push<int16_t>({0});
  // An even mean of the eleven samples would be about 727, so 600 shows older ones weighing less.
  EXPECT_EQ(rig.get<int>("e.mean:0"), 600);
  rig.take<int16_t>();
  rig.send(DataFlowEvent::ResetPartial);
  // The partial reset keeps 600 for the first subtraction, 100 - 600 = -500, but drops its weight:
  // the mean is then 100 and the next result 0.
  EXPECT_EQ(rig.push<int16_t>({100, 100}).take<int16_t>(), (Shorts{-500, 0}));
  rig.send(DataFlowEvent::ResetFull);
  EXPECT_EQ(rig.get<int>("e.mean:0"), 0);
}

}  // namespace
}  // namespace vrn::test
