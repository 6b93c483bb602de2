/*
 * Feeds bytes through small trees of probe elements, either by a run that reads a source stream or
 * by pushes from the caller, and checks return codes, error texts, event logs and output. Rig
 * holds a tree and the queue that collects its output; RandomChain adds a random nest of bins
 * whose output can be computed in advance. FakeClock replaces a clock shared by the whole process,
 * so a test creates it before its Rig, and the tree is gone before the clock is put back. The
 * threaded tests use a bin whose content works on a thread of its own.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "core/stream/file_streams.h"
#include "support/counting_heap.h"
#include "support/probe_element.h"
#include "support/streams.h"

namespace vrn {
namespace {

using test::Probe;
using testing::HasSubstr;
using enum DataFlowRC;

// Advances by a millisecond at each reading.
struct FakeClock {
  // 1000 is the number of ticks in a second. The lambda captures nothing, so the counter that it
  // reads has to be static.
  FakeClock() {
    dataFlowSetClock([] { return ticks++; }, 1000, true);
  }
  ~FakeClock() {
    dataFlowSetClock(nullptr, 0, true);
    dataFlowRegistryInit();
  }
  // Shared by successive clocks and not set back, so a test can rely on differences but not on
  // absolute times. It is atomic, so that readings from several threads are counted one by one.
  static inline std::atomic<uint64_t> ticks = 1;
};

// A root whose output is collected.
struct Rig {
  // The sink is attached here once; a test that wants another output stream sets that over this
  // one.
  Rig() { dataFlowSetChannelStream(root, Direction::Out, "out", sink); }

  DataFlowRC run(RcPtr<ByteStream> source) {
    dataFlowSetChannelStream(root, Direction::In, "in", std::move(source));
    return dataFlowRun(root);
  }
  DataFlowRC run(std::string_view bytes) { return run(streamFromString(bytes)); }
  // Leaves the run that it starts open, so that further pushes continue it. The flush and the
  // run-stop event come only with dataFlowFinishPush, or run-stop alone when the tree is released.
  DataFlowRC push(std::string_view bytes) { return dataFlowPush(root, "in", bytes.data(), bytes.size()); }
  std::string output() { return test::readAll(*sink); }
  std::string text() { return dataFlowGetErrorText(root); }

  // One probe, "p", perhaps inside a bin, whose events of a run are logged.
  Probe& single(std::optional<BinBuilder::Settings> bin = {}) {
    // A builder is a handle to one place in the tree, so owner stands for the root or for the new
    // bin, and p is added and linked there. Its path is therefore "p" without a bin and "bin.p"
    // with one. An empty Settings object still asks for a bin; only an empty optional leaves it
    // out.
    BinBuilder owner = model;
    if (bin) {
      owner = model.addBin("bin", *bin).input("in").output("out");
      model.chain({"in", "bin", "out"});
    }
    owner.add("p", "probe").chain({"in", "p", "out"});
    Probe& probe = Probe::of(owner.element("p"));
    probe.afterEvent = [this](DataFlowEvent event) {
      // InitComplete is left out, as it belongs to no run. Each name is followed by a space, which
      // lets tests match the end of the log with strings such as "flush-start ".
      if (event != DataFlowEvent::InitComplete) events += std::string(eventName(event)) + " ";
      return Ok;
    };
    return probe;
  }

  // Must be declared before model, so that it is destroyed after it: a tree that is released in
  // the middle of a run still sends run-stop, and the callback of single() appends that here.
  std::string events;
  RcPtr<ByteStream> sink = test::newQueue();
  BinBuilder model = test::probeRoot();
  Element& root = model.flow();
};

// ---- Random chains.

// The same seed gives the same chain, with or without threads.
struct RandomChain : Rig {
  // The chain comes first because fill() sums up the paddings that the expected output needs.
  // Bytes wrap around: with paddings of 4, 9 and 2, added is 15 and a byte of 250 becomes 265 -
  // 256 = 9.
  RandomChain(unsigned seed, bool threads) : random(seed), threads(threads) {
    fill(model, 0);
    input.resize(between(0, 1500));
    for (char& byte : input) byte = static_cast<char>(random());
    expected = input;
    for (char& byte : expected) byte = static_cast<char>(byte + added);
  }

  int between(int low, int high) { return std::uniform_int_distribution(low, high)(random); }

  // Fills a bin with one to three members in a row, each a probe or a nested bin that is filled in
  // the same way. Nesting stops at depth 3, where only probes are made, so a chain has at least
  // one probe.
  void fill(BinBuilder bin, int depth) {
    // Drawn even when threads are off. Skipping the draw would shift the later ones, and the same
    // seed would give another chain.
    const bool threaded = between(0, 1) == 1;
    bin.set("threaded", threads && threaded).set("buffer-oversize", between(1, 3));
    std::vector<std::string> ends{"in"};
    for (int count = between(1, 3); count > 0; --count) {
      // The count runs down, so three members are linked as in, e3, e2, e1, out.
      ends.push_back("e" + std::to_string(count));
      if (depth < 3 && between(0, 2) == 0) {
        fill(bin.addBin(ends.back()).input("in").output("out"), depth + 1);
        continue;
      }
      const int padding = between(1, 9);
      added += padding;
      // The padding is added to each byte that passes, so the sum over the probes is the
      // difference between input and output, however the bins are nested.
      bin.add(ends.back(), "probe", {{"max-chunk", between(4, 40)}, {"padding", padding}});
      // One element keeps bytes that only the flush brings out.
      if (!std::exchange(delayed, true)) bin.set(ends.back() + ".delay", 3);
    }
    ends.push_back("out");
    bin.chain(ends);
  }

  // Returns how many pushes ran into their limit.
  int pushInPieces() {
    int cut = 0;
    std::string_view rest = input;
    // Runs at least once, so an empty input is pushed too, as are empty pieces in between.
    do {
      const std::string piece(rest.substr(0, between(0, 200)));
      rest.remove_prefix(piece.size());
      const DataFlowRC rc = push(piece);
      EXPECT_THAT(rc, testing::AnyOf(Ok, DurationLimit)) << text();
      cut += rc == DurationLimit;
      dataFlowClearError(root);
    } while (!rest.empty());
    EXPECT_EQ(dataFlowFinishPush(root), Ok) << text();
    return cut;
  }

  std::mt19937 random;
  bool threads;
  bool delayed = false;
  int added = 0;
  std::string input;
  std::string expected;
};

// Builds the same chain three times per seed: for one run, for pushes without a limit and for
// pushes with one. Fresh trees keep a leftover of one way of feeding from hiding in the next. The
// loop stops at the first seed that fails.
void checkRandomChains(unsigned count, bool threads) {
  const FakeClock clock;
  int cut = 0;
  for (unsigned seed = 0; seed < count && !testing::Test::HasFailure(); ++seed) {
    SCOPED_TRACE(seed);
    RandomChain run(seed, threads);
    EXPECT_EQ(run.run(run.input), EndOfStream) << run.text();
    EXPECT_EQ(run.output(), run.expected);

    RandomChain pushed(seed, threads);
    EXPECT_EQ(pushed.pushInPieces(), 0);
    EXPECT_EQ(pushed.output(), pushed.expected);

    RandomChain limited(seed, threads);
    // Drawn from the chain's own generator after its construction, so the seed fixes the limit as
    // well without changing the chain.
    limited.model.set("push-duration-limit", limited.between(1, 60));
    cut += limited.pushInPieces();
    EXPECT_EQ(limited.output(), limited.expected);
  }
  // Shows that the limits were really met. With 250 seeds, at least 251 pushes must have been cut
  // short; otherwise the third comparison would say little.
  EXPECT_GT(cut, count);
}

TEST(Scheduler, RandomChainsGiveTheSameOutputHoweverTheyAreFed) { checkRandomChains(250, false); }

TEST(ThreadedBin, RandomChainsGiveTheSameOutputHoweverTheyAreFed) { checkRandomChains(40, true); }

// ---- Runs.

constexpr const char* kWholeRun = "run-start stream-end flush-start flush-stop run-stop ";

TEST(Scheduler, ARunEndsWithAFlushUnlessThatIsSwitchedOff) {
  for (const int autoFlush : {1, 0}) {
    Rig rig;
    rig.single();
    rig.model.set("auto-flush", autoFlush);
    EXPECT_EQ(rig.run("abc"), EndOfStream);
    // EndOfStream is how a complete run ends, and it leaves a text like an error does. Without
    // auto-flush the code and the text stay the same and only the events differ.
    EXPECT_EQ(rig.text(), "task: End-of-stream on channel \"in\".");
    EXPECT_EQ(rig.events, autoFlush ? kWholeRun : "run-start run-stop ");
  }
}

// Whether the run was started by pushes or not, and whoever asks for a stop in it.
TEST(Scheduler, AFailureOrAStopInTheFlushIsNeverReplaced) {
  for (const bool pushed : {false, true}) {
    for (const DataFlowRC code : {OutOfRange, Stop}) {
      Rig rig;
      Probe& probe = rig.single();
      // Bytes held back by the delay give the probe work in the flush, so that afterPush is called
      // there at all.
      rig.model.set("p.delay", 2);
      probe.afterPush = [&](DataFlowPort&, DataFlowPort&) {
        // The log tells the phases apart: only while flush-start is the latest event does the
        // callback go on to fail or to stop.
        if (!rig.events.ends_with("flush-start ")) return Ok;
        EXPECT_TRUE(dataFlowIsInRun(rig.root));
        EXPECT_EQ(dataFlowFinishPush(rig.root), Ok) << "no finish inside a finish";
        return code == Stop ? dataFlowRequestStop(rig.root) : failWith(rig.model.element("p"), code, "broke");
      };
      if (pushed) {
        EXPECT_EQ(rig.push("abcd"), Ok);
        EXPECT_EQ(dataFlowFinishPush(rig.root), code);
      } else {
        EXPECT_EQ(rig.run("abcd"), code);
      }
      EXPECT_EQ(rig.text(), code == Stop ? "task.p: Stopped by callback." : "task.p: broke");
      // The flush and the run are closed with their events even though the flush broke off. A
      // nested finish that was really carried out would show up here as extra events.
      EXPECT_EQ(rig.events, kWholeRun);
    }
  }
}

TEST(Scheduler, RefusesElementsThatBreakTheRules) {
  const std::tuple<size_t, size_t, const char*> cases[] = {
      {0, 0, "task.p did not process any data."},
      {1, 99, "task.p produced 99 elements for \"chan:1\", only 16 slots available."},
      {99, 1, "task.p consumed 99 elements from \"chan:0\", only 3 elements available."},
  };
  for (const auto& [consumed, produced, message] : cases) {
    Rig rig;
    // Overwrites the counts that the probe reported after its real work, which is what the
    // scheduler checks. In the second case one element is taken, but 99 are claimed for an output
    // with 16 slots.
    rig.single().afterPush = [&, moved = std::pair(consumed, produced)](DataFlowPort& in, DataFlowPort& out) {
      std::tie(in.moved, out.moved) = moved;
      return Ok;
    };
    EXPECT_EQ(rig.run("abc"), ProcessingCheckFailed);
    EXPECT_THAT(rig.text(), HasSubstr(message));
  }
}

TEST(Scheduler, ReportsMissingAndBrokenStreams) {
  const auto good = [] { return streamFromString("abcdef"); };
  const std::tuple<RcPtr<ByteStream>, RcPtr<ByteStream>, DataFlowRC, const char*> cases[] = {
      {nullptr, test::newQueue(), PushFailed, "Input stream for channel \"in\" has not been set."},
      {good(), nullptr, PushFailed, "Output stream for channel \"out\" has not been set."},
      {test::failingStream(StreamMode::Read, 2, "abcdef"), test::newQueue(), StreamFailed, "\"in\": broken"},
      {good(), test::failingStream(StreamMode::Write, 2), StreamFailed, "\"out\": broken"},
      {streamFromMemory(nullptr, 0, StreamMode::Read), test::newQueue(), StreamFailed, "Input channel in: "},
  };
  for (const auto& [source, destination, code, message] : cases) {
    Rig rig;
    rig.single();
    // Replaces the sink from the constructor of Rig; the input stream is set by run().
    dataFlowSetChannelStream(rig.root, Direction::Out, "out", destination);
    EXPECT_EQ(rig.run(source), code);
    EXPECT_THAT(rig.text(), HasSubstr(message));
    // A run that breaks off is still closed with run-stop, but has no stream-end and no flush.
    EXPECT_EQ(rig.events, "run-start run-stop ");
  }
}

TEST(Scheduler, ADirectLinkPassesOneElementAtATimeInPlace) {
  Rig rig;
  rig.model.add("a", "probe").add("b", "probe").chain({"in", "a", "b", "out"});
  char cell = 0;
  // Makes one byte of the test the buffer between a and b. The three bytes go through it one after
  // the other, so it holds the last of them at the end.
  rig.model.check(dataFlowSetPortData(rig.model.element("a"), Direction::Out, "chan:1", &cell, 0));
  EXPECT_EQ(rig.run("abc"), EndOfStream);
  EXPECT_EQ(rig.output(), "abc");
  EXPECT_EQ(cell, 'c');
}

TEST(Scheduler, AChainThatTakesNothingIsAFailure) {
  for (const bool pushing : {false, true}) {
    Rig rig;
    // The output of p is linked to nothing, so nothing carries its data away and the run cannot
    // complete.
    rig.model.add("p", "probe").connect("in", "p");
    const std::string bytes(100, 'x');
    EXPECT_EQ(pushing ? rig.push(bytes) : rig.run(bytes), IterationLimit);
  }
}

// ---- Pushes.

TEST(Scheduler, RefusesBadPushes) {
  Rig rig;
  rig.single();
  // The order of the cases follows from these values: "abc" fails on the element size of 2, while
  // the ten digits are a multiple of 2 and fail only on the buffer of 8 bytes.
  rig.model.input("unused").set("p.element-size", 2).set("push-duration-limit", 1000).set("push-buffer-size", 8);
  const std::tuple<const char*, std::string, DataFlowRC, const char*> cases[] = {
      {"other", "ab", SourceChannelNotFound, ""},
      {"unused", "ab", ConnectionNotFound, ""},
      {"in", "abc", InvalidArgument, "Data size must be a multiple of 2, but 3 is not"},
      {"in", "0123456789", BufferFull, "increasing push-buffer-size from current 8 bytes."},
  };
  for (const auto& [channel, bytes, code, message] : cases) {
    EXPECT_EQ(dataFlowPush(rig.root, channel, bytes.data(), bytes.size()), code);
    EXPECT_THAT(rig.text(), HasSubstr(message));
    dataFlowClearError(rig.root);
  }
  EXPECT_EQ(dataFlowPush(rig.root, "in", nullptr, 0), Ok);
}

TEST(Scheduler, OnlyTheEndOfThePushedChannelEndsAPush) {
  Rig rig;
  rig.model.input("side").output("back");
  // Two separate chains. Only "in" is fed by the caller; "side" and "back" work on streams of
  // their own, and the end of "side" must not cut the push short.
  rig.model.add("a", "probe").add("b", "probe").chain({"in", "a", "out"}).chain({"side", "b", "back"});
  rig.model.check(dataFlowSetChannelStream(rig.root, Direction::In, "side", streamFromString("")));
  rig.model.check(dataFlowSetChannelStream(rig.root, Direction::Out, "back", test::newQueue()));
  const std::string bytes(500, 'x');
  EXPECT_EQ(rig.push(bytes), Ok) << rig.text();
  EXPECT_EQ(rig.output(), bytes);
}

TEST(Scheduler, TheBacklogSurvivesANewSizeAndAPushWithoutALimit) {
  const FakeClock clock;
  Rig rig;
  rig.single();
  const std::string a(100, 'a'), b(10, 'b'), c(10, 'c');
  rig.model.set("push-duration-limit", 1);
  EXPECT_EQ(rig.push(a), DurationLimit);
  dataFlowClearError(rig.root);
  int32_t backlog = 0;
  dataFlowGetInt(rig.root, Key::PushBufferBacklog, backlog);
  // The first step took 16 of the 100 bytes before the limit struck, so 84 wait in the push
  // buffer.
  EXPECT_EQ(backlog, 100 - 16);

  // The waiting bytes must move to the new buffer in their order. Then b is queued behind them,
  // and the push without a limit works off both before it is done with c.
  rig.model.set("push-buffer-size", 200);
  EXPECT_EQ(rig.push(b), DurationLimit);
  dataFlowClearError(rig.root);
  rig.model.set("push-duration-limit", 0);
  EXPECT_EQ(rig.push(c), Ok);
  EXPECT_EQ(rig.output(), a + b + c);
}

TEST(Scheduler, AStopEndsAPushAndTheCallersBytesAreLetGo) {
  Rig rig;
  Probe& probe = rig.single();
  probe.afterPush = [&](DataFlowPort&, DataFlowPort&) {
    EXPECT_TRUE(dataFlowIsInRun(rig.root));
    return dataFlowRequestStop(rig.root);
  };
  EXPECT_EQ(rig.push(std::string(100, 'x')), Stop);
  // Taken away so that the finish is not stopped as well.
  probe.afterPush = nullptr;
  dataFlowClearError(rig.root);
  EXPECT_EQ(dataFlowFinishPush(rig.root), Ok);
  // The 16 bytes of the step in which the stop was requested still come out. The other 84 are
  // dropped, not kept as a backlog for the finish.
  EXPECT_EQ(rig.output(), std::string(16, 'x'));
  EXPECT_EQ(rig.events, kWholeRun);
}

TEST(Scheduler, AResetAfterACutPushDropsWhatTheBuffersHold) {
  const FakeClock clock;
  Rig rig;
  // The bin puts more buffers between the channels, where the three bytes can be held when the
  // push is cut.
  rig.single(BinBuilder::Settings{});
  rig.model.set("push-duration-limit", 1);
  EXPECT_EQ(rig.push("old"), DurationLimit);
  dataFlowClearError(rig.root);
  EXPECT_EQ(dataFlowSendEvent(rig.root, DataFlowEvent::ResetFull), Ok);
  rig.model.set("push-duration-limit", 0);
  EXPECT_EQ(rig.push("new"), Ok);
  EXPECT_EQ(rig.output(), "new");
}

TEST(Scheduler, AFullResetKeepsThePushTimesOnlyWhileRunning) {
  const FakeClock clock;
  Rig rig;
  rig.single();
  const auto spent = [&] {
    double seconds = -1;
    EXPECT_EQ(dataFlowGetDouble(rig.root, "p.profile:real-time", seconds), Ok);
    return seconds;
  };
  EXPECT_EQ(rig.push("abcd"), Ok);
  const double before = spent();
  // Without this, a clock that stood still would make the comparison after the reset pass with 0
  // on both sides.
  EXPECT_GT(before, 0);
  EXPECT_EQ(dataFlowSendEvent(rig.root, DataFlowEvent::ResetFull), Ok);
  EXPECT_EQ(spent(), before) << "the run that the push began goes on";
  EXPECT_EQ(dataFlowFinishPush(rig.root), Ok);
  EXPECT_EQ(dataFlowSendEvent(rig.root, DataFlowEvent::ResetFull), Ok);
  EXPECT_EQ(spent(), 0);
}

TEST(Scheduler, ARunningChainAllocatesNothing) {
  Rig rig;
  rig.single(BinBuilder::Settings{});
  int calls = 0;
  dataFlowSetHandler(rig.root, "bin.p.callback", makeHandler([&calls](Element&, const char*) { return ++calls, Ok; }));
  rig.push("first");
  // Counting starts only after the tree, the handler and a first push, so that whatever is set up
  // once is not counted.
  const test::CountingHeap heap;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(rig.push("and another"), Ok);
  EXPECT_EQ(heap.allocations(), 0);
  // One push for warming up and ten more make at least 11 calls, so the handler was part of what
  // was measured.
  EXPECT_GT(calls, 10);
}

// ---- Threads.

const BinBuilder::Settings kThreaded{{"threaded", 1}};

TEST(ThreadedBin, AFailureOnTheWorkerReachesTheCallerWithItsText) {
  Rig rig;
  std::thread::id caller;
  rig.single(kThreaded).afterPush = [&](DataFlowPort&, DataFlowPort&) {
    // Holds the id of the thread that works on the probe. It is read only after the run has
    // returned.
    caller = std::this_thread::get_id();
    return failWith(rig.model.element("bin.p"), OutOfRange, "broke");
  };
  EXPECT_EQ(rig.run("abc"), OutOfRange);
  EXPECT_EQ(rig.text(), "task.bin.p: broke");
  EXPECT_NE(caller, std::this_thread::get_id());
  EXPECT_THAT(rig.events, testing::EndsWith("run-stop "));
}

// The ports from the maker's output to the taker's input hold references, and the bin between them passes those on.
TEST(ThreadedBin, ObjectsInChannelsAreReleasedExactlyOnce) {
  const RcPtr<char> object = rcText("shared");
  // Plain pointers that own nothing: the references that the test counts are taken by the maker.
  // All 35 point to the same object, so one count covers every slot.
  const std::vector<void*> handles(35, object.get());
  for (const int threaded : {0, 1}) {
    Rig rig;
    const BinBuilder::Settings pointers{{"element-size", int{sizeof(void*)}}};
    rig.model.add("maker", "probe", pointers).addBin("bin", {{"threaded", threaded}}).input("in").output("out");
    BinBuilder(&rig.model.element("bin")).add("taker", "probe", pointers).chain({"in", "taker", "out"});
    // 35 is not a multiple of 8: in chunks of eight, 4 * 8 = 32 handles go through and 3 stay
    // behind in a port, still holding references.
    rig.model.set("bin.taker.min-chunk", 8).chain({"in", "maker", "bin", "out"});
    Probe::of(rig.model.element("maker")).makesObjects = true;
    Probe::of(rig.model.element("bin.taker")).takesObjects = true;

    // The first round gives the references back by a reset. The second one leaves them in the
    // ports, so that the release of the tree has to do it, which the check after the loop shows.
    for (const bool reset : {true, false}) {
      EXPECT_EQ(dataFlowPush(rig.root, "in", handles.data(), 35 * sizeof(void*)), Ok) << rig.text();
      // The worker may still be moving handles when the push returns, and the count would then
      // change while it is read.
      awaitWorkers(*rig.root.tree);
      EXPECT_GT(rcRefCount(object.get()), 1);
      if (!reset) break;
      EXPECT_EQ(dataFlowSendEvent(rig.root, DataFlowEvent::ResetPartial), Ok);
      EXPECT_EQ(rcRefCount(object.get()), 1);
    }
  }
  EXPECT_EQ(rcRefCount(object.get()), 1);
}

TEST(ThreadedBin, SettingsMayChangeBetweenPushes) {
  Rig rig;
  rig.single(kThreaded);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(rig.push(std::string(40, 'x')), Ok) << rig.text();
    rig.model.set("bin.p.padding", i % 2);
    if (i % 10 == 0) rig.model.set("bin.p.max-chunk", 8 + i);
  }
  // Unlike the settings of the probe, this one is refused here, with the run still open.
  EXPECT_EQ(dataFlowSetInt(rig.root, "bin.threaded", 0), SettingNotAvailable);
  dataFlowClearError(rig.root);
  EXPECT_EQ(rig.push("0"), Ok);
  EXPECT_EQ(dataFlowFinishPush(rig.root), Ok);
  // The last round, i = 199, left a padding of 1, so the final "0" comes out as "1".
  EXPECT_THAT(rig.output(), testing::EndsWith("1"));
}

// Each of the two handlers changes the other thread's element, which adds one padding to all the bytes of a call.
TEST(ThreadedBin, AHandlerNeverChangesAnElementInTheMiddleOfItsWork) {
  Rig rig;
  rig.model.add("outer", "probe")
      .addBin("bin", kThreaded)
      .input("in")
      .output("out")
      .add("inner", "probe")
      .chain({"in", "inner", "out"});
  rig.model.chain({"in", "outer", "bin", "out"});
  std::atomic<int> torn = 0;
  for (const auto& [name, other] : {std::pair{"outer", "bin.inner.padding"}, {"bin.inner", "outer.padding"}}) {
    // Each handler has its own counter, which is why its lambda is mutable. The captured reference
    // torn is shared by both threads and therefore atomic.
    Probe::of(rig.model.element(name)).afterPush = [&, other, padding = 0](DataFlowPort& in,
                                                                           DataFlowPort& out) mutable {
      const auto added = [&](size_t i) { return static_cast<char>(out.as<char>()[i] - in.as<char>()[i]); };
      // A whole call must use one padding. If it went from 5 to 6 in the middle, the first byte
      // would have grown by 5 and the last by 6.
      torn += added(0) != added(out.moved - 1);
      return dataFlowSetInt(rig.root, other, ++padding);
    };
  }
  EXPECT_EQ(rig.run(std::string(50000, 'x')), EndOfStream) << rig.text();
  EXPECT_EQ(rig.output().size(), 50000u);
  EXPECT_EQ(torn, 0);
}

TEST(ThreadedBin, NoEventOfARunLetsItsHandlerReplaceTheBin) {
  Rig rig;
  int refused = 0;
  rig.single(kThreaded).afterEvent = [&](DataFlowEvent event) {
    if (event == DataFlowEvent::InitComplete) return Ok;
    for (const char* config : {"config", "bin.config"}) {
      // Both the root and the bin must refuse a new configuration, which could replace the
      // elements that are at work.
      refused += dataFlowSetObject(rig.root, config, nullptr) == SettingNotAvailable;
      dataFlowClearError(rig.root);
    }
    return Ok;
  };
  EXPECT_EQ(rig.run("abc"), EndOfStream) << rig.text();
  // Five events of a run, as in kWholeRun, times two names.
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(rig.output(), "abc");
}

TEST(ThreadedBin, ReleaseInMidRunStopsTheWorkerWhateverCodeIsKept) {
  for (const DataFlowRC kept : {Ok, Failed}) {
    // Outlives the Rig, because the event that matters is sent while the tree is being released.
    std::string events;
    {
      Rig rig;
      rig.single(kThreaded).afterEvent = [&](DataFlowEvent event) { return events = eventName(event), Ok; };
      EXPECT_EQ(rig.push(std::string(100, 'x')), Ok);
      // The code that the tree keeps at its release must not decide whether the worker is stopped.
      dataFlowSetRC(rig.root, kept);
    }
    EXPECT_EQ(events, "run-stop");
  }
}

TEST(ThreadedBin, AnotherThreadCanStopARun) {
  Rig rig;
  std::atomic<bool> running = false;
  // Consumes its input but reports no output, so an endless source fills no sink. The flag tells
  // the other thread that the run is under way.
  rig.single(kThreaded).afterPush = [&](DataFlowPort&, DataFlowPort& out) { return running = true, out.moved = 0, Ok; };
  // Declared after rig, so it is joined before the tree goes away.
  const std::jthread stopper([&] {
    while (!running) std::this_thread::yield();
    dataFlowRequestStop(rig.root);
  });
  // This source has no end, so only the stop request can bring the run back.
  EXPECT_EQ(rig.run(streamFromFileName("/dev/zero", "r")), Stop);
}

}  // namespace
}  // namespace vrn
