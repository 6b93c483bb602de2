/*
 * The tests drive the detector with made-up frame energies and check its state, its start and end
 * frames and the frames it hands out. Frames last 10 ms, so a time in the parameters divided by
 * ten is a count of frames. The detector keeps its state between calls, which is why each table
 * row and each block size gets a new one.
 */
#include "dsp/vad/energy_detector.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vrn {
namespace {

using enum SpeechState;
using Values = std::vector<int16_t>;

// With 10 ms frames the short-term level is the frame's own energy, and the long-term level hardly moves.
constexpr EnergyDetectorParams kParams{1000, 100, 50, 1000, 30, 100, 0.4F, 0.2F, 1, 60000};

// Expands runs of {count, energy}: {{2, 0}, {1, 900}} becomes 0, 0, 900.
Values energiesOf(std::initializer_list<std::pair<int, int16_t>> runs) {
  Values energies;
  for (const auto& [count, energy] : runs) energies.insert(energies.end(), count, energy);
  return energies;
}

TEST(EnergyDetector, FollowsEnergiesThroughItsStates) {
  // The rows sit on both sides of each limit. 100 quiet frames still wait and the 101st gives up;
  // three loud frames are an onset and the fourth is speech. A loud frame after 10 quiet ones
  // resumes speech, but after 11 the region has ended. Nine loud frames are too few for a region:
  // the state returns to Waiting, though endFrame keeps 29.
  const std::tuple<Values, SpeechState, uint32_t, uint32_t> cases[] = {
      {energiesOf({{100, 0}}), Waiting, 0, 0},
      {energiesOf({{101, 0}, {20, 900}}), NoSpeech, 0, 0},
      {energiesOf({{20, 0}, {3, 900}}), Onset, 20, 0},
      {energiesOf({{20, 0}, {3, 900}, {1, 0}}), Waiting, 0, 0},
      {energiesOf({{20, 0}, {4, 900}, {9, 300}}), Speech, 20, 0},
      {energiesOf({{20, 0}, {10, 900}, {1, 0}, {9, 300}}), TrailingSilence, 20, 30},
      {energiesOf({{20, 0}, {10, 900}, {10, 0}, {1, 900}}), Speech, 20, 0},
      {energiesOf({{20, 0}, {10, 900}, {11, 0}, {9, 900}}), Ended, 20, 30},
      {energiesOf({{20, 0}, {9, 900}, {11, 0}}), Waiting, 0, 29},
      {energiesOf({{20, 0}, {150, 900}}), LimitReached, 20, 120},
  };
  for (const auto& [energies, state, start, end] : cases) {
    const auto d = efsdetCreate(10, kParams, 0);
    EXPECT_EQ(efsdetProcess(*d, energies), state);
    EXPECT_EQ(std::pair(d->startFrame, d->endFrame), std::pair(start, end));
  }
}

TEST(EnergyDetector, HandsOutTheSameRegionForAnyBlockSize) {
  const Values energies = energiesOf({{23, 0}, {20, 900}, {30, 0}});
  Values frames(2 * energies.size());
  std::iota(frames.begin(), frames.end(), 0);
  for (size_t block = 1; block <= energies.size(); ++block) {
    const auto d = efsdetCreate(10, kParams, 2);
    Values found;
    for (size_t t = 0; t < energies.size(); t += block) {
      const size_t count = std::min(block, energies.size() - t);
      SpeechRegion region;
      // Each energy goes with two frame values, hence the doubled offset and count.
      efsdetProcess(*d, std::span(energies).subspan(t, count), std::span(frames).subspan(2 * t, 2 * count), region);
      for (const auto run : region) found.insert(found.end(), run.begin(), run.end());
    }
    // Speech starts at frame 23 and the backoff takes 5 frames, so the first value is 2 * 18 = 36.
    // The loud run ends at frame 43 and 10 quiet frames follow, so the end is 2 * 53 = 106.
    EXPECT_EQ(found, Values(&frames[36], &frames[106])) << block;  // From the backoff to the trailing silence's end.
  }
}

TEST(EnergyDetector, NewParametersDropTheHistoryAndAreReportedBack) {
  const auto d = efsdetCreate(10, kParams, 1);
  SpeechRegion region;
  efsdetProcess(*d, Values(17), Values(17), region);
  EnergyDetectorParams params{.backoffMs = 24};
  efsdetSetParams(*d, params);
  // The call writes back what it really uses: 24 ms becomes 20, two whole frames.
  EXPECT_EQ(std::tuple(+params.backoffMs, +params.tHiMs, params.speechThreshold), std::tuple(20, 30, 0.2F));
  EXPECT_EQ(efsdetProcess(*d, Values(5, 900), Values(5), region), Speech);
  // The region comes in up to three runs. Five values in total show that none of the 17 earlier
  // frames came back through the backoff.
  EXPECT_EQ(region[0].size() + region[1].size() + region[2].size(), 5U);

  float value = 0;
  efsdetSetParam(*d, EfsdetParam::LongTermLevel, 77);
  efsdetSetParam(*d, EfsdetParam::FreezeMs, 50);
  // Four frames are 40 ms, within the freeze of 50 ms, so even very loud input must leave the
  // long-term level at 77.
  efsdetProcess(*d, Values(4, 30000));
  efsdetGetParam(*d, EfsdetParam::LongTermLevel, value);
  EXPECT_EQ(value, 77);
  EXPECT_EQ(efsdetSetParam(*d, EfsdetParam::Preset, 3), kEfsdetBadValue);
  EXPECT_EQ(efsdetSetParam(*d, EfsdetParam::Preset, 2), kEfsdetOk);
  EXPECT_EQ(std::tuple(d->state, +d->trailingSilence, +d->maxRecording), std::tuple(Waiting, 75, 100));
}

TEST(EnergyDetector, InconsistentParametersAreRefused) {
  for (const float frameMs : {0.0F, 0.5F, 66.0F}) EXPECT_FALSE(efsdetCreate(frameMs, kParams, 0));
  // Each copy has one damaged field, so a refusal can come only from that field.
  EnergyDetectorParams damaged[] = {kParams, kParams, kParams, kParams};
  damaged[0].minDurationMs = 1001;
  damaged[1].speechThreshold = -2.5F;
  damaged[2].shortTermMs = 0;
  damaged[3].longTermMs = 1;
  for (const auto& params : damaged) {
    int error = 0;
    EXPECT_FALSE(efsdetCreate(10, params, 0, &error));
    EXPECT_EQ(error, kEfsdetInconsistent);
  }
}

}  // namespace
}  // namespace vrn
