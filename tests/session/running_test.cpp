#include <atomic>
#include <thread>

#include "session/session.h"
#include "session/session_rig.h"
#include "support/tone_spotter.h"

namespace vrn::test {
namespace {

using Texts = std::vector<std::string>;

ModelBuilder spotter() {
  dataFlowRegisterAll();
  return toneSpotter();
}

void push(VrnSession session, const Samples& samples) {
  EXPECT_EQ(vrnPush(session, "->audio-pcm", samples.data(), samples.size() * sizeof(int16_t)), VRN_RC_OK);
}

// The probe of probeModel inside a threaded bin.
ModelBuilder threadedModel() {
  probeModel();
  ModelBuilder model("feature");
  BinBuilder bin = model.input("in").output("out").addBin("bin", {{"threaded", 1}});
  bin.input("in").output("out").add("probe", "probe").chain({"in", "probe", "out"});
  model.chain({"in", "bin", "out"}).map("^push", Key::Callback, "bin.probe.callback");
  return model;
}

TEST(Pushes, HoldTheirTailBackUntilTheStop) {
  const TestSession session(probeModel());
  const RcPtr<ByteStream> output = newQueue();
  vrnSetStream(session, "<-out", output.get());
  vrnSetInt(session, "probe.delay", 2);
  vrnPush(session, "->in", "abc", 3);
  vrnPush(session, "in", "de", 2);
  EXPECT_EQ(readAll(*output), "abc");
  EXPECT_EQ(vrnStop(session), VRN_RC_OK);
  EXPECT_EQ(readAll(*output), "de");
}

TEST(Pushes, EndAtTheLastReleaseWithASessionThatHandlersCanUse) {
  Texts heard;
  {
    const TestSession session(spotter());
    vrnSetInt(session, "window.allow-flushing", 1);  // The decoder needs a frame to give up a waiting hit.
    noteWords(session, heard);
    push(session, speakTones("...goon."));
    EXPECT_EQ(heard, Texts{});
  }
  EXPECT_EQ(heard, (Texts{"go", "on"}));
}

TEST(Stop, FromAHandlerEndsTheRunEvenWhileACodeIsKept) {
  const TestSession session(probeModel());
  int calls = 0;
  vrnSetHandler(session, "^push", callbackOf([&](VrnSession s) {
                  ++calls;
                  vrnSetInt(s, "missing", 0);
                  EXPECT_EQ(vrnStop(s), VRN_RC_OK);
                  vrnClearError(s);
                  return VRN_RC_OK;
                }));
  EXPECT_THAT(session.run(std::string(1000, 'a')), StartsWith("55 vrnRun(): "));
  EXPECT_EQ(calls, 1);
}

TEST(Stop, FromAnotherThreadEndsAnEndlessRun) {
  const TestSession session(threadedModel());
  std::atomic<bool> isRunning = false;
  vrnSetStream(session, "->in", vrnStreamFromFileName("/dev/zero", "r"));
  vrnSetStream(session, "<-out", vrnStreamFromFileName("/dev/null", "w"));
  vrnSetHandler(session, "^push", callbackOf([&](VrnSession) {
                  isRunning = true;
                  return VRN_RC_OK;
                }));
  const std::jthread stopper([&] {
    while (!isRunning) std::this_thread::yield();
    EXPECT_EQ(vrnStop(session), VRN_RC_OK);
  });
  EXPECT_EQ(vrnRun(session), VRN_RC_STOP);
}

TEST(Pushes, NeverSeeTheErrorsThatAHandlerOnAWorkerThreadClears) {
  const TestSession session(threadedModel());
  const RcPtr<ByteStream> output = newQueue();
  vrnSetStream(session, "<-out", output.get());
  vrnSetHandler(session, "^push", callbackOf([](VrnSession s) {
                  EXPECT_EQ(vrnSetInt(s, "missing", 0), VRN_RC_SETTING_NOT_FOUND);
                  vrnClearError(s);
                  return VRN_RC_OK;
                }));
  for (int i = 0; i < 200; ++i) ASSERT_EQ(vrnPush(session, "in", "abcde", 5), VRN_RC_OK) << session.error();
  EXPECT_EQ(vrnStop(session), VRN_RC_OK);
  EXPECT_EQ(output->bytesWritten, 1000u);
}

TEST(Dup, TakesTheConfigurationAndThenGoesItsOwnWay) {
  const TestSession original(probeModel());
  vrnSetInt(original, "padding", 1);
  VrnSession made = nullptr;
  ASSERT_EQ(vrnDup(original, &made), VRN_RC_OK);
  const TestSession copy(made);
  vrnSetInt(original, "padding", 2);
  EXPECT_EQ(copy.run("ab"), "bc");
  EXPECT_EQ(original.run("ab"), "cd");
}

TEST(Dup, CopiesRunOnSeparateThreadsAndOutliveTheOriginal) {
  const Samples samples = speakTones("...goon.....no.....");
  std::array<Texts, 4> heard;
  {
    std::vector<std::jthread> threads;
    const TestSession original(spotter());
    for (Texts& words : heard) {
      VrnSession made = nullptr;
      ASSERT_EQ(vrnDup(original, &made), VRN_RC_OK);
      threads.emplace_back([made, &words, &samples] {
        const TestSession copy(made);
        EXPECT_EQ(copy.text("task-type"), "phrasespot");
        noteWords(copy, words);
        push(copy, samples);
      });
    }
  }
  EXPECT_THAT(heard, testing::Each(Texts{"go", "on", "no"}));
}

TEST(Profile, TabulatesEachBinByTheInstalledClock) {
  static uint64_t now = 0;
  ModelBuilder model = probeModel();
  BinBuilder bin = model.input("in2").output("out2").addBin("bin");
  bin.input("in").output("out").add("slow", "probe").chain({"in", "slow", "out"});
  model.chain({"in2", "bin", "out2"});
  const TestSession session(model);
  const auto report = [&] {
    const RcPtr<ByteStream> text = newQueue();
    EXPECT_EQ(vrnProfile(session, text.get()), VRN_RC_OK);
    return readAll(*text);
  };
  const std::string header = "      ELEMENT        MAX            TIME       BIN    TOTAL      CPU\n";
  EXPECT_EQ(report(), header);

  vrnConfig(
      VRN_CONFIG_CLOCK, +[] { return now; }, 1000.0);
  const auto taking = [](uint64_t ms) { return callbackOf([=](VrnSession) { return now += ms, VRN_RC_OK; }); };
  vrnSetHandler(session, "^push", taking(250));
  vrnSetHandler(session, "bin.slow.callback", taking(750));
  vrnSetStream(session, "<-out2", newQueue().get());
  vrnSetStream(session, "->in2", vrnStreamFromString("b"));
  EXPECT_EQ(session.run("a"), "a");
  EXPECT_EQ(report(), header +
                          "       :total:                  1000.000 ms  100.0 %  100.0 %    0.0 %\n"
                          "          bin:   750.000 ms      750.000 ms   75.0 %   75.0 %    0.0 %\n"
                          "        probe:   250.000 ms      250.000 ms   25.0 %   25.0 %    0.0 %\n"
                          "\n"
                          "     bin.slow:   750.000 ms      750.000 ms  100.0 %   75.0 %    0.0 %\n"
                          "   :bin total:                   750.000 ms  100.0 %   75.0 %    0.0 %\n"
                          "\n");

  // The CPU column is the share of the audio's duration, which is unknown at a rate of 0.
  Element& root = sessionOrNull(session)->root();
  dataFlowEnsureSetting(root, "sample-count", Key::ConfigDouble);
  dataFlowEnsureSetting(root, "samples-per-second", Key::ConfigInt32);
  for (const int rate : {0, 8000}) {
    vrnSetDouble(session, "sample-count", 16000);
    vrnSetInt(session, "samples-per-second", rate);
    const std::string table = report();
    EXPECT_THAT(table, HasSubstr(rate == 0 ? "  0.0 %\n" : "  50.0 %\n")) << table;
    EXPECT_EQ(table.starts_with("Processed 16000 samples at 8000 Hz for a total 2000.000 ms\n\n"), rate != 0);
  }
  dataFlowSetClock(nullptr, 0, true);
}

}  // namespace
}  // namespace vrn::test
