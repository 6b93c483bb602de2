/*
 * Tests the transform-onnx element, alone in an ElementRig, loaded from saved bytes in a ModelRig,
 * and inside a complete model run by the command-line program. Most graphs used here average
 * blocks of four frames, and pooled calculates the same result directly, so outputs can be
 * compared as numbers. settingsFor supplies a working configuration to which a test adds its
 * changes, and windowWithData supplies input in which some frames hold data and the rest filler.
 * Other tests cover refusals, changes on a loaded model, loading of the runtime library, profiling
 * and use of the heap.
 */
#include <gmock/gmock.h>

#include <filesystem>
#include <numeric>

#include "dsp/features/feature_extractor.h"
#include "onnx/graphs.h"
#include "support/counting_heap.h"
#include "support/element_rig.h"
#include "support/recordings.h"
#include "support/tone_spotter.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::FloatNear;
using testing::HasSubstr;
using testing::Pointwise;
using testing::StartsWith;
using Floats = std::vector<float>;

// A window of 16 frames with a stride of 4 gives 4 blocks, which is the number of output rows in
// settingsFor.
constexpr int kFrames = 16;
constexpr int kStride = 4;
// Frames filled with this value count as empty. The data of windowWithData starts at 1 and rises,
// so it cannot be mistaken for filler.
constexpr float kFiller = -1;

RcPtr<CntrObj> shape(const std::vector<int64_t>& sizes) { return makeKeyed("shape", sizes); }
RcPtr<CntrObj> names(const std::vector<std::string_view>& list) { return makeKeyedStringArray("names", list); }

// Windows are laid out frame by frame, while "input-shape" puts the features before the frames,
// hence "transpose" 1. Entries in `more` follow the defaults and replace those of the same name.
BinBuilder::Settings settingsFor(const std::string& name, int features, const BinBuilder::Settings& more = {}) {
  BinBuilder::Settings settings{{"config", graph(name)},
                                {"input-names", names({"x", "length"})},
                                {"output-names", names({"y"})},
                                {"input-shape", shape({1, features, kFrames})},
                                {"output-shape", shape({1, kFrames / kStride, features})},
                                {"transpose", 1},
                                {"intra-op-threads", 1},
                                {"debug", 4}};
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

// What the pooling graphs give when blocks `first` to `end` - 1 of a window are run.
Floats pooled(const float* window, int features, int first = 0, int end = kFrames / kStride) {
  // A row that is run holds the mean of its four frames plus the number of frames run, so the
  // result also shows how much the graph was given. With two features and data 1 to 32, the first
  // value is (1 + 3 + 5 + 7) / 4 + 16 = 20. If blocks 2 and 3 alone were run, 8 would be added
  // instead of 16.
  Floats rows;
  for (int block = 0; block < kFrames / kStride; ++block) {
    for (int feature = 0; feature < features; ++feature) {
      double sum = 0;
      for (int t = block * kStride; t < (block + 1) * kStride; ++t) sum += window[t * features + feature];
      // Rows for blocks that are not run are still present, with -1 in the last feature and -20 in
      // the others, so the output keeps its size.
      const float filler = feature == features - 1 ? -1 : -20;
      rows.push_back(block >= first && block < end ? sum / kStride + (end - first) * kStride : filler);
    }
  }
  return rows;
}

// Two features a frame, with data in frames `first` to `last`.
Floats windowWithData(int first = 0, int last = kFrames - 1, int frames = kFrames) {
  // Data counts up from 1 over both features: frames 3 to 5 put 1 to 6 at indices 6 to 11. With
  // `last` = `first` - 1 the range is empty and the window is filler throughout.
  Floats window(2 * frames, kFiller);
  std::iota(window.begin() + 2 * first, window.begin() + 2 * (last + 1), 1.0F);
  return window;
}

// Taken from the extractor's own vector type, so the sizes below follow when that type changes.
constexpr int kSpeechFeatures = std::tuple_size_v<LogMelVector>;

// Runs the program on speech through "feature-stt", a window of 16 frames that slides by 8, and the net.
CommandResult runOnSpeech(const TempDir& dir, const BinBuilder::Settings& net) {
  dataFlowRegisterAll();
  ModelBuilder model("feature");
  model.input("audio-pcm").output("feature").add("stt", "feature-stt");
  // The 8 frames before, the current one and the 7 after make up the 16 of kFrames. Sizes are in
  // bytes, 4 for each float. At the start the missing 8 frames are filled with kFiller.
  model.add("window", "window-sliding",
            {{"element-size-in:0", 4 * kSpeechFeatures},
             {"element-size-out:0", 4 * kSpeechFeatures * kFrames},
             {"context-before", 8},
             {"context-after", 7},
             {"context-slide", 8},
             {"fill-float", kFiller}});
  model.add("net", "transform-onnx", net);
  model.chain({"audio-pcm", "stt", "window", "net", "feature"}).expose("stt", {"samples-per-second"});
  model.check(dataFlowMapSetting(model.flow(), "pass-through", Key::ConfigInt32, nullptr));
  model.save(dir / "model.task");
  writeFile(dir / "speech.raw", bytesOf(shortSpeech()));
  // The / that joins a path binds tighter than +, so each file name is complete before it is added
  // to the command.
  return runCommand(buildPath("bin/orrivox") + " -t " + dir / "model.task" + " -o " + dir / "out" + " - <" +
                    dir / "speech.raw");
}

TEST(OnnxTransform, GivesThroughTheProgramWhatADirectCalculationGives) {
  ElementRig extractor("feature-stt", {}, [](const DataFlowPort& port) { return port.name()[0] != 'l'; });
  extractor.run({bytesOf(shortSpeech())});
  // Stands for the 8 frames that the sliding window fills in before the first frame of speech.
  Floats frames(8 * kSpeechFeatures, kFiller);
  std::ranges::copy(extractor.take<float>(), std::back_inserter(frames));

  const TempDir dir;
  for (const int dynamic : {0, 1}) {
    const CommandResult run = runOnSpeech(
        dir, settingsFor(dynamic ? "pool_dynamic" : "pool_fixed", kSpeechFeatures, {{"use-dynamic-shape", dynamic}}));
    ASSERT_EQ(run.exitCode, 0) << run.err;

    Floats expected;
    // Moves on by the slide of 8 frames and stops at the last window that is complete, as no
    // output is expected for a partial one.
    for (size_t start = 0; (start + kFrames) * kSpeechFeatures <= frames.size(); start += 8) {
      // The first window begins with 8 filler frames, which are blocks 0 and 1. With a dynamic
      // shape they are skipped and the run starts at block 2, while a fixed shape runs filler and
      // data alike.
      const Floats rows = pooled(&frames[start * kSpeechFeatures], kSpeechFeatures, dynamic && start == 0 ? 2 : 0);
      expected.insert(expected.end(), rows.begin(), rows.end());
    }
    // Guards against speech so short that the comparison would pass on next to nothing.
    ASSERT_GT(expected.size(), 10000u / 4);
    EXPECT_THAT(valuesIn<float>(readFile(dir / "out")), Pointwise(FloatNear(1e-4), expected));
  }
}

// The code of a failed push is the one that the program ends with, and the runtime's text reaches its user.
TEST(OnnxTransform, ReportsTheRuntimesFailuresThroughTheProgram) {
  const std::string whole = graphBytes("pool_fixed");
  const struct {
    BinBuilder::Settings changes;
    const char* text;
  } cases[] = {
      {{{"config", graphOfBytes(whole.substr(0, whole.size() / 2))}}, "protobuf parsing failed"},
      {{{"config", graph("identity")}}, "invalid dimensions for input: x"},
      {{{"config", graph("failing")}}, "Gather"},
      {{{"config", graph("not_finite")}}, "Output 0 of the model is not a number."},
  };
  const TempDir dir;
  for (const auto& [changes, text] : cases) {
    // Each case writes the model anew into the same directory, with its own "config" after the
    // default one.
    const CommandResult run = runOnSpeech(dir, settingsFor("pool_fixed", kSpeechFeatures, changes));
    EXPECT_EQ(run.exitCode, VRN_RC_FAILED) << run.err;
    EXPECT_THAT(run.err, AllOf(StartsWith("ERROR: vrnRun(): task.net: "), HasSubstr(text)));
  }
}

TEST(OnnxRuntime, IsLoadedOnlyWhenItIsNeeded) {
  dataFlowRegisterAll();
  const TempDir dir;
  toneSpotter().save(dir / "tones.task");
  // With LD_DEBUG=files the dynamic loader reports on stderr the libraries it opens, so the text
  // shows whether the runtime was loaded.
  const std::string traced = "LD_DEBUG=files " + buildPath("bin/orrivox");
  const CommandResult spotting = runCommand(traced + " -t " + dir / "tones.task" + " /dev/null");
  EXPECT_EQ(spotting.exitCode, 0);
  EXPECT_THAT(spotting.err, testing::Not(HasSubstr("libonnxruntime")));
  // Without arguments the program reports what it supports, and for that it does need the runtime.
  EXPECT_THAT(runCommand(traced).err, AllOf(HasSubstr("libonnxruntime"), HasSubstr("Speech-To-Text is supported.")));
}

// Windows of 18 frames end in two frames that no output frame stands for.
TEST(OnnxTransform, RunsOnlyTheBlocksThatHoldData) {
  // The first block is the one with the first data frame, even if its other frames are filler:
  // data from frame 3 starts at block 0. The end is rounded to the nearest block: data up to frame
  // 9 fills two frames of block 2 and includes it, giving 3, while data up to frame 8 fills one
  // and gives 2. For 8 to 8 nothing remains between start and end, so no block is run.
  const struct {
    int frames, firstFrame, lastFrame, firstBlock, endBlock;
  } cases[] = {{16, 0, 15, 0, 4}, {16, 8, 15, 2, 4}, {16, 3, 8, 0, 2},  {16, 3, 9, 0, 3}, {16, 8, 8, 0, 0},
               {16, 0, 0, 0, 0},  {16, 0, -1, 0, 0}, {18, 0, 17, 0, 4}, {18, 9, 17, 2, 4}};
  for (const auto& [frames, firstFrame, lastFrame, firstBlock, endBlock] : cases) {
    ElementRig rig("transform-onnx",
                   settingsFor("pool_dynamic", 2, {{"use-dynamic-shape", 1}, {"input-shape", shape({1, 2, frames})}}));
    const Floats window = windowWithData(firstFrame, lastFrame, frames);
    EXPECT_EQ(rig.push(window).take<float>(), pooled(window.data(), 2, firstBlock, endBlock))
        << firstFrame << " to " << lastFrame << " of " << frames;
  }
}

TEST(OnnxTransform, KeepsTheOrderUnlessItTransposes) {
  ElementRig rig("transform-onnx", settingsFor("identity", 2, {{"transpose", 0}, {"output-shape", shape({1, 16, 2})}}));
  EXPECT_EQ(rig.push(windowWithData()).take<float>(), windowWithData());
  // With a fixed shape the filler frames go through the graph too and come out where they were.
  EXPECT_EQ(rig.push(windowWithData(3, 5)).take<float>(), windowWithData(3, 5));
}

TEST(OnnxTransform, RefusesWhatDoesNotFitWithACodeAndAText) {
  const std::string whole = graphBytes("pool_fixed");
  // Two shapes would get past a check of the product alone: -1 * 4 * -2 is a positive 8, and 2^32
  // * 2^32 wraps to 0 in 64 bits. Of the others, 17 output frames are more than the 16 that go in,
  // and 1e39 is beyond the largest float. Codes end in a blank so that "3 " does not also match a
  // code such as 35.
  const struct {
    BinBuilder::Settings changes;
    const char* code;
    const char* text;
  } cases[] = {
      {{{"config", graphOfBytes(whole.substr(0, whole.size() / 2))}}, "1 ", "protobuf parsing failed"},
      {{{"config", graphOfBytes("")}}, "1 ", "The model is empty."},
      {{{"config", graph("one_input")}}, "3 ", "InputCount must be 2, not 1."},
      {{{"config", graph("sequence")}}, "3 ", "Input must be a tensor."},
      {{{"config", graph("rank_two")}}, "3 ", "Input tensor[0] must have rank 3, not 2."},
      {{{"input-shape", shape({1, 2, 8})}}, "3 ", "context-width is fixed and must be 16, not 8."},
      {{{"input-shape", shape({1, 2})}}, "3 ", "input-shape must be 3 positive sizes"},
      {{{"output-shape", shape({-1, 4, -2})}}, "3 ", "output-shape must be 3 positive sizes"},
      {{{"output-shape", shape({1LL << 32, 1LL << 32, 1})}}, "3 ", "output-shape must be 3 positive sizes"},
      {{{"output-shape", shape({1, 17, 2})}, {"use-dynamic-shape", 1}}, "3 ", "more frames"},
      {{{"input-names", names({"x"})}}, "3 ", "input-names must hold 2 names."},
      {{{"input-names", names({"x", "width"})}}, "1 ", "width"},
      {{{"output-shape", shape({1, 4, 3})}}, "1 ", "must have 12 elements, not 8."},
      {{{"config", graph("integers")}}, "1 ", "must have element type"},
      {{{"config", graph("failing")}}, "1 ", "Gather"},
      {{{"input-names", RcPtr<CntrObj>()}}, "11 ", "input-names"},
      {{{"debug", 5}}, "5 ", "debug must be in the range [0 (most verbose), 4 (fatal errors only)], not 5."},
      {{{"fill-float", 1e39}}, "5 ", "fill-float must be a float value, not 2147483647."},
      {{{"transpose", 2}}, "5 ", "transpose must be 0 or 1, not 2."},
      {{{"use-dynamic-shape", -1}}, "5 ", "use-dynamic-shape must be 0 or 1, not -1."},
      {{{"intra-op-threads", -1}}, "5 ", "intra-op-threads must be >= 0, not -1."},
      {{{"inter-op-threads", -2}}, "5 ", "inter-op-threads must be >= -1, not -2."},
      {{{"use-custom-allocator", 2}}, "5 ", "use-custom-allocator must be 0 or 1, not 2."},
      {{{"xnnpack-intra-op-threads", 0}}, "5 ", "xnnpack-intra-op-threads must be >= 1, not 0."},
  };
  for (const auto& [changes, code, text] : cases) {
    const auto run = [&] {
      // Building and pushing are one step here, because some cases are refused by the settings and
      // others not before the model is loaded or run.
      ElementRig("transform-onnx", settingsFor("pool_fixed", 2, changes)).push(windowWithData());
    };
    EXPECT_THAT(refusalOf(run), AllOf(StartsWith(code), HasSubstr(text)));
  }
}

TEST(OnnxTransform, TriesChangesOnALoadedModelAndRunsOnAfterThem) {
  EXPECT_EQ(refusalOf([] { ElementRig("transform-onnx", {}).get<int>("e.input-frames"); }), "3 No model loaded.");

  ModelRig rig;
  rig.load(ElementRig("transform-onnx", settingsFor("pool_fixed", 2)).bytes());
  const Floats window = windowWithData();
  // Run after changes, accepted or refused, to show that the element still gives right results for
  // a full window.
  const auto expectSoundRun = [&] { EXPECT_EQ(rig.push(window).take<float>(), pooled(window.data(), 2)); };
  EXPECT_EQ(rig.get<int>("e.input-frames"), 16);
  expectSoundRun();

  EXPECT_EQ(refusalOf([&] { rig.set("e.use-dynamic-shape", 1); }),
            "5 use-dynamic-shape = 1 requires a model with a dynamic input tensor context dimension, not fixed 16.");
  // Were the refused shape kept, the 16-frame window pushed below would no longer fit.
  EXPECT_THAT(refusalOf([&] { rig.set("e.input-shape", shape({1, 2, 8})); }), StartsWith("3 context-width is fixed"));
  rig.set("e.config", graph("pool_dynamic"));
  expectSoundRun();

  // The context dimension of this graph is dynamic, which is reported as -1 in place of a size.
  EXPECT_EQ(rig.get<int>("e.input-frames"), -1);
  rig.set("e.use-dynamic-shape", 1);
  const Floats late = windowWithData(8);
  // Data from frame 8 on leaves out blocks 0 and 1, so the rows show 8 frames run. Had the new
  // setting been ignored, 16 would be added instead.
  EXPECT_EQ(rig.push(late).take<float>(), pooled(late.data(), 2, 2));
  rig.set("e.use-cpu-mem-arena", 0).set("e.inter-op-threads", 0);
  expectSoundRun();

  // A new input shape is taken up at once, with the output shape that was written before it.
  ModelRig reshaped;
  reshaped.load(
      ElementRig("transform-onnx", settingsFor("identity", 2, {{"transpose", 0}, {"output-shape", shape({1, 16, 2})}}))
          .bytes());
  EXPECT_EQ(reshaped.push(window).take<float>(), window);
  // The output shape goes first, because the input shape is acted on at once and needs the
  // matching 8 output frames by then.
  reshaped.set("e.output-shape", shape({1, 8, 2})).set("e.input-shape", shape({1, 2, 8}));
  const Floats shorter = windowWithData(0, 7, 8);
  EXPECT_EQ(reshaped.push(shorter).take<float>(), shorter);

  // A 1 that was stored with the model is tried on it when it is written again.
  ModelRig stored;
  // Loading accepts the stored 1 although the graph has a fixed size, so the conflict shows when
  // the value is written.
  stored.load(ElementRig("transform-onnx", settingsFor("pool_fixed", 2, {{"use-dynamic-shape", 1}})).bytes());
  EXPECT_THAT(refusalOf([&] { stored.set("e.use-dynamic-shape", 1); }), StartsWith("5 use-dynamic-shape = 1 requires"));
}

// The runtime writes its profile when the session ends.
TEST(OnnxTransform, ProfilesUnderTheGivenPrefix) {
  const TempDir dir;
  const std::string prefix = dir / "net";
  // The rig is a temporary and is gone at the end of this statement. That ends the session, so the
  // profile is there when the directory is listed.
  ElementRig("transform-onnx", settingsFor("pool_fixed", 2, {{"profile", makeKeyedString("profile", prefix)}}))
      .push(windowWithData());
  std::vector<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    written.push_back(entry.path().filename());
  }
  EXPECT_THAT(written, ElementsAre(StartsWith("net")));
  // at(0) throws if no file was written, where [0] would read past the end of the empty list.
  EXPECT_THAT(readFile(dir / written.at(0)), HasSubstr("model_run"));
}

TEST(OnnxTransform, SessionsShareTheLibrarysHeapAndGiveItBack) {
  dataFlowRegisterAll();
  const CountingHeap heap;
  const Floats window = windowWithData();
  // The first push takes the cost of loading and of first use, so that the difference counts what
  // a single later push allocates.
  const auto allocationsOfAPush = [&](ElementRig& rig) {
    rig.push(window);
    const size_t before = heap.allocations();
    rig.push(window);
    return heap.allocations() - before;
  };

  const auto settings = settingsFor("pool_fixed", 2, {{"use-custom-allocator", 1}});
  auto first = std::make_unique<ElementRig>("transform-onnx", settings);
  ElementRig second("transform-onnx", settings);
  ElementRig plain("transform-onnx", settingsFor("pool_fixed", 2));
  EXPECT_GT(allocationsOfAPush(*first), 0u);
  // The second session has to exist before the first is destroyed. The heap they share must then
  // survive the end of the first one.
  second.init();
  first.reset();
  EXPECT_GT(allocationsOfAPush(second), 0u);
  // Without the custom allocator a push takes nothing from the counted heap, which shows that the
  // counts above come from that setting.
  EXPECT_EQ(allocationsOfAPush(plain), 0u);
  // Both rigs have had the same two pushes, so the choice of allocator must make no difference to
  // the output.
  EXPECT_EQ(second.take<float>(), plain.take<float>());
}

}  // namespace
}  // namespace vrn::test
