/*
 * Pushes numbered samples through a history buffer, so that each value equals its index and a
 * wrong position shows at once. The fixture fills the buffer beyond its size, and its tests then
 * select a range, replay from an earlier index, reset, or switch the buffer off. A separate test
 * counts the stream ends that an element limit sends to a probe.
 */
#include <cmath>
#include <numeric>

#include "support/element_rig.h"

namespace vrn::test {
namespace {

using Values = std::vector<int16_t>;

// The range is half open: from 150 to 250 gives 100 values, the last of them 249.
Values range(int from, int to) {
  Values values(to - from);
  std::iota(values.begin(), values.end(), from);
  return values;
}

// It holds 150 to 249, each at its own index.
class HistoryBuffer : public testing::Test {
 protected:
  HistoryBuffer() { EXPECT_EQ(rig.push(range(0, 250)).take<int16_t>(), range(0, 250)); }

  Values selection() {
    RcPtr<void> stream;
    rig.check(dataFlowGetRef(rig.flow(), "e.buffer-stream", stream));
    // A refused read surfaces through check, which lets the tests catch it with refusalOf.
    return valuesIn<int16_t>(readAll(*rcCast<ByteStream>(stream.get())));
  }

  ElementRig rig{"history-buffer", {{"element-size", 2}, {"buffer-size", 100}, {"max-chunk", 20}}};
};

TEST_F(HistoryBuffer, GivesAnyRangeThatItHolds) {
  EXPECT_EQ(rig.get<double>("e.first-index"), 150);
  // The last index is one past the newest element: 250 elements with 100 kept leave 150 to 249.
  EXPECT_EQ(rig.get<double>("e.last-index"), 250);
  rig.set("e.from-index", 170).set("e.to-index", 250);
  EXPECT_EQ(selection(), range(170, 250));
  rig.set("e.to-index", 170);
  EXPECT_EQ(selection(), Values{});

  // A reversed range is accepted here and refused when the stream is read, so the two ends can be
  // moved one after the other.
  rig.set("e.to-index", 160);
  EXPECT_EQ(refusalOf([&] { selection(); }), "5 Invalid selection range: from-index (170) must be <= to-index (160).");
  EXPECT_EQ(refusalOf([&] { rig.set("e.read-index", 120); }),
            "5 read-index (120) must be >= first-index (150). (audio-stream-size (100) might be too small).");
  // NaN compares false with everything, so it is refused only by a check that demands a true
  // comparison.
  EXPECT_EQ(refusalOf([&] { rig.set("e.to-index", std::nan("")); }), "5 to-index (nan) must be <= last-index (250).");
}

TEST_F(HistoryBuffer, ReplaysWithoutNewInputAndThenCatchesUp) {
  rig.set("e.read-index", 165);
  rig.finish();
  EXPECT_EQ(rig.take<int16_t>(), range(165, 250));
  rig.set("e.read-index", 200);
  // The new samples queue behind the replay: 200 to 249 come from the buffer, then 250 to 299 from
  // the push.
  EXPECT_EQ(rig.push(range(250, 300)).take<int16_t>(), range(200, 300));
  // Only input counts, 250 + 50; replayed elements add nothing.
  EXPECT_EQ(rig.get<double>("e.element-count"), 300);
}

TEST_F(HistoryBuffer, AResetEndsAReplay) {
  rig.set("e.read-index", 200);
  rig.send(DataFlowEvent::ResetFull);
  EXPECT_EQ(rig.push(range(0, 30)).take<int16_t>(), range(0, 30));
  EXPECT_EQ(rig.get<double>("e.last-index"), 30);
}

TEST_F(HistoryBuffer, PassesEverythingOnWhenDisabled) {
  rig.set("e.buffer-size", 0).set("e.event-target", ".");
  rig.run({bytesOf(range(0, 50))});
  EXPECT_EQ(rig.take<int16_t>(), range(0, 50));
  EXPECT_EQ(refusalOf([&] { rig.get<double>("e.first-index"); }),
            "36 Buffer is disabled (bufferSize is 0): Result setting is not available.");
}

TEST(HistoryLimit, EndsTheTargetsStreamOncePerReset) {
  probeRoot();
  ModelRig rig;
  rig.input("in").output("out");
  rig.add("history", "history-buffer",
          {{"element-size", 2}, {"buffer-size", 0}, {"max-chunk", 10}, {"element-limit", 30}, {"event-target", ".p"}});
  rig.add("p", "probe", {{"element-size", 2}}).chain({"in", "history", "p", "out"});
  int ends = 0;
  Probe::of(rig.element("p")).afterEvent = [&](DataFlowEvent event) {
    ends += event == DataFlowEvent::StreamEnd;
    return DataFlowRC::Ok;
  };
  for (const int before : {0, 1}) {
    rig.push(range(0, 30));
    EXPECT_EQ(ends, before);
    // The 50 samples pass the limit in several chunks of at most 10, yet the stream ends once.
    rig.push(range(0, 50));
    EXPECT_EQ(ends, before + 1);
    // The reset also restarts the count, or the next 30 samples would already be past the limit.
    rig.send(DataFlowEvent::ResetPartial);
  }
}

}  // namespace
}  // namespace vrn::test
