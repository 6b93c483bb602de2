/*
 * Compares the feature-stt element with the extractor it wraps, across flushes, resets and a
 * shortage of room in its output. The extractor is stateful, so element and extractor must get the
 * same audio and the same resets in the same order.
 */
#include "dsp/features/feature_extractor.h"
#include "support/element_rig.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

// The extractor's output depends on how its input is split, so this splits it as the element is meant to.
std::vector<LogMelVector> extract(FeatureExtractor& extractor, std::span<const int16_t> audio, size_t chunk,
                                  bool flush) {
  std::vector<LogMelVector> frames;
  const auto compute = [&](std::span<const int16_t> samples, bool end) {
    std::ranges::copy(extractor.computeFeatures(samples, kRecordingRate, end), std::back_inserter(frames));
  };
  // Only whole chunks are passed on here. The rest, which may be empty, goes in with the flush and
  // is dropped without one: 580 samples in chunks of 160 make three calls and leave 100.
  for (; audio.size() >= chunk; audio = audio.subspan(chunk)) compute(audio.first(chunk), false);
  if (flush) compute(audio, true);
  return frames;
}

TEST(SttFeatures, EqualTheExtractorWithAndWithoutAFlushAndAcrossResets) {
  const Samples audio = shortSpeech();
  for (const int on : {0, 1}) {
    ElementRig rig("feature-stt", {{"allow-flushing", on}, {"use-vad", on}});
    FeatureExtractor extractor(on);
    for (const DataFlowEvent reset :
         {DataFlowEvent::ResetPartial, DataFlowEvent::ResetFull, DataFlowEvent::ResetFull}) {
      rig.run({bytesOf(audio)});
      EXPECT_TRUE(rig.take<LogMelVector>() == extract(extractor, audio, 1600, on));
      rig.send(reset);
      // The extractor's argument is true for a partial reset, so both sides keep or drop the same
      // state before the next run.
      extractor.reset(reset == DataFlowEvent::ResetPartial);
    }
  }
}

TEST(SttFeatures, KeepWhatAFlushGivesBeyondTheRoomForLaterPushes) {
  Samples audio = shortSpeech();
  audio.resize(3 * 160 + 100);  // The flush completes the first frame, and so gives it four times.
  ElementRig rig("feature-stt", {{"allow-flushing", 1}, {"min-chunk", 1}});
  rig.init();
  // Set after init() and before the run: four frames now have to leave through room for two.
  rig.element("e").outputs[0].maxCount = 2;
  rig.run({bytesOf(audio)});
  FeatureExtractor extractor(true);
  const std::vector<LogMelVector> expected = extract(extractor, audio, 160, true);
  EXPECT_EQ(expected.size(), 4);
  EXPECT_TRUE(rig.take<LogMelVector>() == expected);
}

}  // namespace
}  // namespace vrn::test
