/*
 * Feeds numbered context windows and speech markers to one element and checks which windows it
 * passes on. The windows come in on one input; the markers come from a probe on the other, as
 * objects. Strides, the end of a speech region and a flush decide the output.
 */
#include "dsp/features/feature_context.h"
#include "speech/vad_marker.h"
#include "support/element_rig.h"

namespace vrn::test {
namespace {

using Shorts = std::vector<int16_t>;
using Kind = VadMarker::Kind;

// Windows of three frames of one value; window n is n, n + 1, n + 2. A probe makes the markers.
class ContextRig : public ModelRig {
 public:
  explicit ContextRig(const Settings& settings) {
    registerElement<Probe>("registerProbe");
    input("windows").input("cues").output("out");
    add("vad", "probe", {{"element-size", int{sizeof(void*)}}, {"max-chunk", 1}});
    add("e", "featfiltervad-context", settings);
    set("e.config", makeObject(fcontextDefCreate(1, 1, 1))).set("e.scalar-size", 2).set("e.frame-size", 10);
    chain({"windows", "e", "out"}).chain({"cues", "vad", "e.marker"});
    Probe::of(element("vad")).makesObjects = true;
    init();
  }

  Shorts windows(int count) {
    // The numbering runs on across calls and resets, so later expectations depend on all windows
    // pushed before.
    for (; count > 0; --count, ++next_) push(Shorts{wrap16(next_), wrap16(next_ + 1), wrap16(next_ + 2)});
    return take<int16_t>();
  }

  Shorts mark(Kind kind, uint64_t frame) {
    // A frame is 160 samples, 10 ms at this rate; the extra 80 put the marker in the middle of its
    // frame, clear of rounding at the edges.
    const auto marker = makeRc<VadMarker>(VadMarker{.sample = frame * 160 + 80, .sampleRate = 16000, .kind = kind});
    return push(std::vector{marker.get()}, 1).take<int16_t>();
  }

 private:
  int next_ = 1;
};

TEST(VadContext, PassesTheWindowsThatItsStrideSelects) {
  EXPECT_EQ(ContextRig({}).windows(2), (Shorts{1, 2, 3, 2, 3, 4}));
  // With skip-first at 0 windows 3 and 6 pass.
  EXPECT_EQ(ContextRig({{"stride-out:0", 3}, {"skip-first", 0}}).windows(7), (Shorts{3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(ContextRig({{"stride-out:0", 3}}).windows(5), (Shorts{2, 3, 4, 4, 5, 6}));
}

TEST(VadContext, EndsARegionWithAShiftedVectorAndThenKeepsQuiet) {
  ContextRig rig({{"stride-out:0", 3}, {"skip-first", 0}, {"fill-short", -7}, {"hold-over-pad", 25}});
  rig.mark(Kind::Begin, 20);
  rig.mark(Kind::HoldOverReached, 27);
  // Window 3 passes by stride. The region ends at window 5, one before the next turn, so 5, 6, 7
  // moves up by one frame and the gap is filled with -7.
  EXPECT_EQ(rig.windows(5), (Shorts{3, 4, 5, 6, 7, -7}));
  rig.mark(Kind::End, 27);
  EXPECT_EQ(rig.windows(6), Shorts{});
  rig.send(DataFlowEvent::ResetPartial);
  // The stride counts anew after the reset: of windows 12 to 14, the third passes.
  EXPECT_EQ(rig.windows(3), (Shorts{14, 15, 16}));
}

TEST(VadContext, AFlushShiftsByNoLessThanNothingAndNoMoreThanAll) {
  const std::pair<BinBuilder::Settings, Shorts> cases[] = {
      {{{"allow-flushing", 0}}, {1, 2, 3}},
      {{{"allow-flushing", 1}}, {1, 2, 3, 1, 2, 3}},
      {{{"allow-flushing", 1}, {"stride-out:0", 50}, {"fill-short", 9}}, {9, 9, 9}},
  };
  for (const auto& [settings, expected] : cases) {
    ContextRig rig(settings);
    // The flush is requested before any window exists, so it takes effect at the first one. With a
    // stride of 50 the shift is held at the three frames there are, leaving only fill.
    rig.check(dataFlowSendEvent(rig.element("e"), DataFlowEvent::FlushStart));
    EXPECT_EQ(rig.windows(1), expected);
  }
}

}  // namespace
}  // namespace vrn::test
