#include "support/decoder_soak.h"

#include "search/result_rig.h"
#include "session/builtin_elements.h"
#include "support/counting_heap.h"
#include "support/lvcsr_models.h"

namespace vrn::test {
namespace {

constexpr double kFrameMs = 15;
constexpr uint64_t kCycleFrames = 48;
constexpr uint64_t kWordBegins = 6;  // Within a cycle.
constexpr uint64_t kWordEnds = 14;
constexpr uint64_t kCheckFrames = 6;  // Endpoint checks come every 90 ms.
constexpr uint64_t kWarmCycles = 4;

}  // namespace

DecoderSoak soakDecoder(uint64_t cycles, SoakGraph graph) {
  DecoderSoak soak;
  dataFlowRegisterAll();    // Once for the process, and kept.
  const CountingHeap heap;  // Also finds what the run leaves behind.
  ResultRig rig;
  const RcPtr<CntrObj> names = makeObject(makeNames({"a", "b", "c"}));
  const Names& set = *names->as<Names>();
  const std::vector<HandWord> words{{"ab", {"a", "b"}}, {"ba", {"b", "a"}}, {"ca", {"c", "a"}}};
  rig.check(dataFlowMapSetting(rig.flow(), "names", Key::ConfigObject, nullptr));
  rig.set("names", names);
  BinBuilder::Settings settings = handDecoderSettings();
  settings.emplace_back("trailing-silence", 300);
  if (graph == SoakGraph::LazyKept) settings.emplace_back("reset-composition", 0);
  rig.input("scores").add("decoder", "decoder-zarn", settings);
  if (graph != SoakGraph::Ready) {
    rig.check(dataFlowSetRef(rig.flow(), "decoder.hc", streamOf(*handHc(set))));
    rig.check(dataFlowSetRef(rig.flow(), "decoder.lg", streamOf(*handGraph(set, words, true))));
  } else {
    rig.check(dataFlowSetRef(rig.flow(), "decoder.hclg", handGraphStream(set, words)));
  }
  rig.connect("scores", "decoder");
  rig.add("out", "spotfilter-callback", {{"pass-through", 0}}).connect("decoder", "out");

  // The word of cycle c lies from frame 48c + 6 to frame 48c + 14; its utterance ends within the cycle, 300 ms after
  // the word, at the next endpoint check.
  uint64_t cycle = 0;
  rig.on("out.callback", [&] {
    ++soak.results;
    const std::string heard = rig.span();
    const auto ms = [&](uint64_t frame) {
      return std::to_string(static_cast<uint64_t>(static_cast<double>(cycle * kCycleFrames + frame) * kFrameMs));
    };
    const std::string due = "ab " + ms(kWordBegins) + " " + ms(kWordEnds);
    if (heard != due && soak.wrongResults++ == 0) soak.firstWrong = heard + " / " + due;
  });

  const std::vector<int16_t> pause = scriptedFrames(set, ".");
  const std::vector<int16_t> a = scriptedFrames(set, "a");
  const std::vector<int16_t> b = scriptedFrames(set, "b");
  size_t callsAtCycle = heap.allocations();
  size_t liveAtWarm = 0;
  size_t peakAtWarm = 0;
  for (cycle = 0; cycle < cycles; ++cycle) {
    const bool warm = cycle >= kWarmCycles;
    for (uint64_t f = 0; f < kCycleFrames; ++f) {
      const std::vector<int16_t>& frame = f < kWordBegins || f >= kWordEnds ? pause : (f < 10 ? a : b);
      const size_t before = heap.allocations();
      rig.push(frame);
      ++soak.frames;
      // Every utterance here lasts a whole number of check periods, so the checks fall on the same frames.
      if (warm && soak.frames % kCheckFrames != 0 && heap.allocations() != before) ++soak.callsOffChecks;
    }
    const size_t calls = heap.allocations() - callsAtCycle;
    callsAtCycle = heap.allocations();
    if (cycle == kWarmCycles) {
      soak.callsPerCycle = calls;
      liveAtWarm = heap.liveBytes();
      peakAtWarm = heap.peakBytes();
    } else if (warm && (calls != soak.callsPerCycle || heap.liveBytes() != liveAtWarm)) {
      ++soak.unevenCycles;
    }
  }
  if (cycles > kWarmCycles) {
    soak.peakGrowthBytes = static_cast<int64_t>(heap.peakBytes()) - static_cast<int64_t>(peakAtWarm);
  }
  return soak;
}

}  // namespace vrn::test
