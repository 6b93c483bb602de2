/*
 * Checks how single frames are gathered into overlapping context windows and how a filter then
 * turns windows into features. Small streams are compared with windows written out by hand. A
 * larger one goes through window and filter in every way of running, and must equal what the
 * context engine computes directly from the same definition. Further tests cover a feature
 * extractor upstream, refused shapes and the filter's stride.
 */
#include "dsp/features/context_feed.h"
#include "dsp/features/mfcc.h"
#include "support/every_way.h"

namespace vrn::test {
namespace {

using Values = std::vector<int16_t>;

BinBuilder::Settings window(int frameSize, int before, int after, const BinBuilder::Settings& more = {}) {
  BinBuilder::Settings settings{{"element-size-in:0", frameSize},
                                {"element-size-out:0", (before + 1 + after) * frameSize},
                                {"context-before", before},
                                {"context-after", after},
                                {"context-slide", 1}};
  // The extra settings go last because a repeated key takes its later value; that is how a test
  // changes the slide of 1.
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

TEST(SlidingWindow, SlidesOverTheFilledStream) {
  const struct {
    BinBuilder::Settings more;
    Values expected;
  } cases[] = {
      {{}, {0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5}},
      {{{"context-slide", 2}, {"allow-flushing", 1}, {"fill-short", -7}}, {-7, 1, 2, 2, 3, 4, 4, 5, -7}},
      {{{"context-width", 1}, {"fill-short", 9}, {"fill-float", 0.0}}, {1, 2, 3, 2, 3, 4, 3, 4, 5}},
  };
  for (const auto& [more, expected] : cases) {
    ElementRig rig("window-sliding", window(2, 1, 1, more));
    // The second round must give the same windows, which shows that the reset brings back the fill
    // in front.
    for (int round = 0; round < 2; ++round) {
      rig.push<int16_t>({1, 2, 3, 4, 5}).finish();
      EXPECT_EQ(rig.take<int16_t>(), expected);
      rig.send(DataFlowEvent::ResetFull);
    }
  }
}

TEST(SlidingWindow, WithTheFilterEqualsTheContextEngineThreadedOrNot) {
  constexpr size_t kDimension = 3;
  auto definition = fcontextDefCreate(kDimension, 4, 4);
  ASSERT_EQ(fcontextDefAddOp(*definition, ContextOpType::DeltaAccel, 0), ContextOpCode::Ok);
  // The operation has to be added before this line, which gives the definition away. The engine
  // and the filter then share one configuration.
  const RcPtr<CntrObj> config = makeObject(std::move(definition));
  Values frames(kDimension * 100);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i * i % 1009);

  const auto context = fcontextCreate(*config->as<fcontextObC>(), false);
  const RcPtr<Buffer> ring = fcontextNewRing(*context);
  // The context gets its ring and is reset before the first update.
  fcontextSetRing(*context, ring.get());
  fcontextReset(*context);
  Vector<int16_t> expected;
  ASSERT_EQ(fcontextUpdateS16(*context, frames, kDimension, true, expected), ContextFeedCode::Ok);

  const auto build = [&](ModelRig& rig) {
    rig.input("in").output("out").add("window", "window-sliding",
                                      window(2 * kDimension, 4, 4, {{"allow-flushing", 1}}));
    rig.add("filter", "featfilter-context", {{"config", config}, {"scalar-size", 2}});
    rig.chain({"in", "window", "filter", "out"});
  };
  expectEveryWay(build, bytesOf(frames), {bytesOf(expected)});
}

TEST(SlidingWindow, LeavesRoomForTheBatchesOfAFeatureExtractor) {
  ModelRig rig;
  rig.input("in").output("out").add("mfcc", "feature-imfccdd", {{"config", makeObject(imfccddCreateC({}))}});
  rig.add("window", "window-sliding", window(78, 1, 1)).chain({"in", "mfcc", "window", "out"});
  rig.run({bytesOf(Values(128 + 49 * 80))});
  // Without flushing the last feature frame gets no window, as the frame after it never comes.
  // This leaves 49 windows of three frames with 78 bytes each.
  EXPECT_EQ(rig.take<char>().size(), 49U * 3 * 78);
}

TEST(SlidingWindow, RefusesShapesThatWouldReadOutsideTheWindow) {
  // The base window is three frames of 2 bytes, hence the 6 bytes in the message. 1e39 is beyond
  // the largest float, about 3.4e38, and the text shows it cut to the largest 32-bit integer.
  const std::pair<BinBuilder::Settings, const char*> cases[] = {
      {{{"context-before", -1}}, "5 context-before must be >= 0, not -1."},
      {{{"context-slide", 0}}, "5 context-slide must be > 0, not 0."},
      {{{"element-size-out:0", 8}}, "9 element-size-out:0 (8) is larger than the window (6 bytes)."},
      {{{"fill-float", 1.5}}, "3 Channel element size 2 is not a multiple of the fill value size 4."},
      {{{"fill-float", 1e39}}, "5 fill-float must be a float value, not 2147483647."},
      {{{"allow-flushing", 2}}, "3 allow-flushing must be 0 or 1, not 2."},
  };
  for (const auto& [more, text] : cases) {
    const BinBuilder::Settings settings = window(2, 1, 1, more);
    EXPECT_EQ(refusalOf([&] { ElementRig("window-sliding", settings).init(); }), text);
  }
}

TEST(ContextFilter, PassesEveryThirdWindowFromTheFirstOrTheThird) {
  for (const int skipFirst : {0, 1}) {
    ElementRig rig("featfilter-context", {{"config", makeObject(fcontextDefCreate(1, 0, 0))},
                                          {"scalar-size", 4},
                                          {"stride-out:0", 3},
                                          {"skip-first", skipFirst}});
    // Each window is a single float, so the values are the window numbers: skipping starts at the
    // third, otherwise at the first.
    const auto expected = skipFirst ? std::vector<float>{3, 6} : std::vector<float>{1, 4, 7};
    EXPECT_EQ(rig.push<float>({1, 2, 3, 4, 5, 6, 7}).take<float>(), expected);
  }
}

}  // namespace
}  // namespace vrn::test
