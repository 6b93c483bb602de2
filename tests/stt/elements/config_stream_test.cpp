/*
 * Checks that one element turns a few streaming numbers into settings of the other elements of a
 * pipeline. Before the load the numbers are only stored; from then on, setting one checks the
 * geometry and writes the derived strides, contexts and shapes to the elements named in the
 * settings. The tests read those settings back from the elements, or compare the refusal text,
 * which starts with an error code. Setting a number to the value it already has is used to make
 * the element write again.
 */
#include <gmock/gmock.h>

#include "core/container/keyed_values.h"
#include "dataflow/settings/access.h"
#include "support/element_rig.h"

namespace vrn::test {
namespace {

using Settings = BinBuilder::Settings;

// The elements of a speech-to-text pipeline, as far as "config-stream" writes into them. Their names are relative to
// it: ".feature" is its sibling.
class StreamRig : public ModelRig {
 public:
  // Without the flush, its element is still added but its name is left empty, so the stream has no
  // flush element to write to.
  explicit StreamRig(bool withFlush = true) {
    add("feature", "feature-stt");
    add("context", "featfilter-context");
    // The 99 is a placeholder that the stream has to overwrite; the 1 and the 7 around it must
    // survive.
    add("acmodel", "transform-onnx", {{"output-shape", makeKeyed("output-shape", std::vector<int64_t>{1, 99, 7})}});
    add("decoder", "decoder-ctc-greedy");
    add("window", "window-sliding");
    add("flush", "audiopad-flush", {{"flush-samples", 0}});
    add("stream", "config-stream",
        {{"acmodel-name", makeKeyedString("k", ".acmodel")},
         {"bin-name", makeKeyedString("k", ".")},
         {"context-name", makeKeyedString("k", ".context")},
         {"feature-name", makeKeyedString("k", ".feature")},
         {"flush-name", makeKeyedString("k", withFlush ? ".flush" : "")},
         {"search-name", makeKeyedString("k", ".decoder")},
         {"window-name", makeKeyedString("k", ".window")}});
  }

  void numbers(int width, int left, int right, int perLogit, double frameMs, double intervalMs) {
    set("stream.context-width", width).set("stream.left-context", left).set("stream.right-context", right);
    set("stream.frames-per-logit", perLogit).set("stream.frame-size", frameMs).set("stream.interval", intervalMs);
  }

  int number(const std::string& key) {
    int32_t value = 0;
    check(dataFlowGetInt(flow(), key.c_str(), value));
    return value;
  }

  // Copies the values out, because the object that holds them may go when `object` leaves scope.
  std::vector<int64_t> shape(const std::string& key) {
    RcPtr<CntrObj> object;
    check(dataFlowGetObject(flow(), key.c_str(), object));
    const std::span<const int64_t> values = valuesOf(*object->as<KeyedS64>());
    return {values.begin(), values.end()};
  }
};

TEST(ConfigStream, WritesTheGeometryIntoThePipeline) {
  StreamRig rig;
  rig.send(DataFlowEvent::LoadComplete);
  // An interval of 160 ms at 10 ms a frame is a step of 16 frames. The window of 64 frames then
  // splits into 48 before, the current one and 15 after: 48 + 1 + 15 = 64.
  rig.numbers(64, 8, 8, 4, 10, 160);
  EXPECT_EQ(rig.number("decoder.feature-stride"), 16);
  EXPECT_EQ(rig.number("decoder.context-after"), 15);
  EXPECT_EQ(rig.number("decoder.context-before"), 48);
  EXPECT_EQ(rig.number("decoder.left-context"), 8);
  EXPECT_EQ(rig.number("decoder.hold-over-pad"), 160);
  EXPECT_EQ(rig.number("window.context-after"), 15);
  EXPECT_EQ(rig.number("window.context-before"), 48);
  EXPECT_EQ(rig.number("window.context-slide"), 16);
  EXPECT_EQ(rig.number("flush.flush-samples"), 4960);
  EXPECT_EQ(rig.number("context.stride-out:0"), 16);
  EXPECT_EQ(rig.number("feature.context-width"), 64 + 16);
  EXPECT_EQ(rig.shape("acmodel.input-shape"), (std::vector<int64_t>{1, 80, 64}));
  EXPECT_EQ(rig.shape("acmodel.output-shape"), (std::vector<int64_t>{1, 16, 7}));
  EXPECT_EQ(rig.shape("decoder.input-shape"), (std::vector<int64_t>{1, 16, 7}));

  // Without a latency the step is the room, W - L - R, rounded up to whole logit frames.
  rig.set("stream.interval", 0.0);
  EXPECT_EQ(rig.number("decoder.feature-stride"), 48);
  rig.set("stream.right-context", 9);
  EXPECT_EQ(rig.number("decoder.feature-stride"), 48);  // A room of 47.
}

TEST(ConfigStream, WritesTheWindowWidthWhenThereIsNoFlush) {
  StreamRig rig(false);
  rig.send(DataFlowEvent::LoadComplete);
  // A value other than 64, so that the 64 read below can only have come from the stream.
  rig.set("window.context-width", 1);
  rig.numbers(64, 8, 8, 4, 10, 160);
  EXPECT_EQ(rig.number("window.context-width"), 64);
  EXPECT_EQ(refusalOf([&] { rig.number("decoder.hold-over-pad"); }).substr(0, 3), "46 ");  // Never written.
}

TEST(ConfigStream, StoresNumbersWithoutWritingBeforeTheLoad) {
  StreamRig rig;
  rig.numbers(64, 8, 8, 4, 10, 160);
  // Only the code at the start of the refusal is compared: the setting has no value yet.
  EXPECT_EQ(refusalOf([&] { rig.number("decoder.feature-stride"); }).substr(0, 3), "46 ");
  rig.send(DataFlowEvent::LoadComplete);
  // The same value as before, set to trigger the writing. The step of 16 also needs the numbers
  // stored before the load.
  rig.set("stream.interval", 160.0);
  EXPECT_EQ(rig.number("decoder.feature-stride"), 16);
}

TEST(ConfigStream, RefusesGeometriesThatDoNotFit) {
  StreamRig rig;
  rig.send(DataFlowEvent::LoadComplete);
  rig.numbers(64, 8, 8, 4, 10, 160);
  // The sum 56 + 8 equals the width of 64, and the limit is strict.
  EXPECT_EQ(refusalOf([&] { rig.set("stream.left-context", 56); }),
            "5 left-context (56) + right-context (8) must be < context-width (64).");
  rig.set("stream.left-context", 1);  // The refused 56 stayed, so that numbers can come one at a time.
  EXPECT_EQ(refusalOf([&] { rig.set("stream.context-width", 0); }), "5 context-width value must be > 0, not 0.");
  EXPECT_EQ(refusalOf([&] { rig.set("stream.right-context", -1); }), "5 right-context value must be >= 0, not -1.");
  // A room of 4 rounds up to a step of 8, which leaves no left context.
  rig.set("stream.right-context", 1).set("stream.context-width", 6);
  EXPECT_EQ(refusalOf([&] { rig.set("stream.frames-per-logit", 8); }),
            "5 A step of 8 frames leaves no left context in a context-width of 6.");
  // With single logit frames the room of 6 - 1 - 1 = 4 needs no rounding, so this is accepted
  // before the width goes back up.
  rig.set("stream.frames-per-logit", 1).set("stream.context-width", 64);
  // Half a frame of 10 ms comes out as a step of 1, which is refused with another code than the
  // geometry errors above.
  EXPECT_EQ(refusalOf([&] { rig.set("stream.interval", 5.0); }), "1 Could not create fcontext skip-timesteps = 1.");
  // Restores a geometry that fits, so that the refusal below can come only from the running
  // session.
  rig.set("stream.interval", 160.0).set("stream.frames-per-logit", 4);

  // While a session runs a number is refused, and not kept for later.
  rig.send(DataFlowEvent::RunStart);
  EXPECT_EQ(refusalOf([&] { rig.set("stream.interval", 320.0); }),
            "36 Cannot change interval while the session is running.");
  rig.send(DataFlowEvent::RunStop);
  // Sets an unchanged number to have the geometry written again. The step is still 160 / 10 = 16;
  // had the refused 320 been kept, it would be 32, which fits the room of 62.
  rig.set("stream.frame-size", 10.0);
  EXPECT_EQ(rig.number("decoder.feature-stride"), 16);
}

}  // namespace
}  // namespace vrn::test
