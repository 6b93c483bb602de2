/*
 * The tests run small flows around the padding and chunking elements and compare what comes out
 * with a numbered ramp. Because the ramp has no zeros, padding can be told from signal by position
 * and value. Several tests repeat the flow in each way the support code offers, so that threading
 * cannot change the result. Where a stream carries pointers to audio objects, a probe copies the
 * samples out while they pass.
 */
#include <numeric>

#include "elements/audio/audio_object.h"
#include "speech/vad_marker.h"
#include "support/every_way.h"

namespace vrn::test {
namespace {

using Values = std::vector<int16_t>;

// It has no zeros.
Values ramp(size_t count) {
  // Counts past 32767 go on from -32768, so zero would first appear at 65536 samples, far more
  // than the tests use.
  Values values(count);
  std::iota(values.begin(), values.end(), 1);
  return values;
}

void addPad(ModelRig& rig, const BinBuilder::Settings& settings) {
  rig.input("in").output("out").add("pad", "audiopad-flush", settings).chain({"in", "pad", "out"});
}

TEST(AudioPad, EverySamplePassesOnceBeforeTheZerosThreadedOrNot) {
  for (const int padding : {0, 500}) {
    // The string counts bytes, two for each sample: a padding of 500 gives 740 zero samples. With
    // no padding, nothing at all is added.
    const std::string zeros(padding == 0 ? 0 : 2 * (padding + 240), '\0');
    expectEveryWay(
        [&](ModelRig& rig) {
          addPad(rig, {{"flush-samples", padding}});
        },
        bytesOf(ramp(1000)), {bytesOf(ramp(1000)) + zeros});
  }
}

TEST(AudioPad, AShortLastChunkReachesAReaderOfWholeChunksThreadedOrNot) {
  registerElement<Probe>("registerProbe");
  Values expected = ramp(1000);
  // The 1000 samples and 740 zeros make 1740, of which a reader of 240 at a time gets seven whole
  // chunks, 1680 samples. The resize fills the part after the ramp with zeros.
  expected.resize(7 * 240);
  expectEveryWay(
      [](ModelRig& rig) {
        rig.input("in").output("out").add("pad", "audiopad-flush", {{"flush-samples", 500}});
        rig.add("reader", "probe", {{"element-size", 2}, {"min-chunk", 240}, {"max-chunk", 240}});
        rig.chain({"in", "pad", "reader", "out"});
      },
      bytesOf(ramp(1000)), {bytesOf(expected)});
}

TEST(AudioPad, PadsAfterTheChunkInWhichAMarkedRegionEnds) {
  ModelRig rig;
  // With flushing off, the end of the stream adds no zeros, so those in the output come from the
  // marker alone.
  addPad(rig, {{"flush-samples", 25}, {"min-chunk", 10}, {"max-chunk", 10}, {"allow-flushing", 0}});
  rig.input("markers").connect("markers", "pad.marker");
  const auto mark = [&](VadMarker::Kind kind, uint64_t sample) {
    // disown gives up the local reference, so the marker outlives this statement and the pointer
    // in the stream carries it.
    rig.push<void*>({makeRc<VadMarker>(VadMarker{.sample = sample, .kind = kind}).disown()}, 1);
  };
  const Values input = ramp(60);
  mark(VadMarker::Kind::Begin, 1000);
  rig.push(Values(input.begin(), input.begin() + 10));
  mark(VadMarker::Kind::End, 1035);
  rig.push(Values(input.begin() + 10, input.end())).finish();

  Values expected = input;
  // The region ends 35 samples after its begin, inside the fourth chunk of 10, so the zeros follow
  // sample 40.
  expected.insert(expected.begin() + 40, 25, 0);
  EXPECT_EQ(rig.take<int16_t>(), expected);
}

TEST(AudioChunk, HoldsTheWholeStreamThreadedOrNot) {
  registerElement<Probe>("registerProbe");
  const auto build = [](ModelRig& rig) {
    rig.input("in").output("out").add("chunk", "audio-chunk", {{"sample-rate", 8000}, {"max-chunk-time", 1}});
    rig.add("p", "probe", {{"element-size", int{sizeof(void*)}}}).chain({"in", "chunk", "p", "out"});
  };
  for (const Way& way : kEveryWay) {
    // A new list for each way, so the comparison also shows that exactly one object arrived.
    std::vector<std::string> seen;
    runOneWay(way, build, bytesOf(ramp(3000)), [&](ModelRig& rig) {
      Probe::of(rig.element("p")).afterPush = [&](DataFlowPort& in, DataFlowPort&) {
        for (const DataFlowAudio* audio : in.as<DataFlowAudio*>()) seen.push_back(bytesOf(audio->samples));
        return DataFlowRC::Ok;
      };
      Probe::of(rig.element("p")).takesObjects = true;
      rig.init();
    });
    EXPECT_TRUE(seen == std::vector{bytesOf(ramp(3000))}) << way.name;
  }
}

TEST(AudioChunk, GivesOneObjectForEachStream) {
  probeRoot();
  ModelRig rig;
  rig.input("in").output("out").add("chunk", "audio-chunk", {{"sample-rate", 8000}, {"max-chunk-time", 0.5}});
  rig.add("p", "probe", {{"element-size", int{sizeof(void*)}}}).chain({"in", "chunk", "p", "out"});
  std::vector<std::string> seen;
  Probe& probe = Probe::of(rig.element("p"));
  probe.takesObjects = true;
  probe.afterPush = [&](DataFlowPort& in, DataFlowPort&) {
    for (const DataFlowAudio* audio : in.as<DataFlowAudio*>()) {
      EXPECT_EQ(audio->sampleRate, 8000);
      seen.push_back(bytesOf(audio->samples));
    }
    return DataFlowRC::Ok;
  };

  // 35999 samples are the most that pass with these settings, as the refusal of 36000 below shows.
  // The empty stream still yields an object, one without samples.
  const std::vector<std::string> streams{bytesOf(ramp(35999)), "", bytesOf(ramp(3))};
  for (const std::string& stream : streams) {
    rig.run({stream});
    // The same rig serves the next stream, so its error state is cleared in between.
    dataFlowClearError(rig.flow());
  }
  EXPECT_TRUE(seen == streams);
  EXPECT_EQ(refusalOf([&] { rig.run({bytesOf(ramp(36000))}); }),
            "29 Audio chunk input buffer overflow: limit is 0.500 seconds.");
  EXPECT_EQ(refusalOf([&] { rig.set("chunk.max-chunk-time", -1), rig.init(); }),
            "5 max-chunk-time must be >= 0, not -1.000.");
}

}  // namespace
}  // namespace vrn::test
