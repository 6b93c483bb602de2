// Enrolling recordings of the tone phrases into a trigger task made from the tone spotter's parts.
#include "task/trigger/trigger_enrollment.h"

#include <gmock/gmock.h>

#include <cmath>
#include <ctime>

#include "core/container/codec.h"
#include "dsp/features/feature_context.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "task/data/enrollment_records.h"
#include "task/tone_task.h"
#include "task/trigger/user_list.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;

// Defaults for every enrollment parameter, except no trim and a margin of 100 ms.
std::vector<uint32_t> enrollParams() {
  std::vector<uint32_t> p = {32000, 3604, 82, 100, 2, 200, 6, 10, 0, 500, 500, 1000, 60, 60, 0, 3, 0, 0, 0, 0, 0, 0};
  p.push_back(static_cast<uint32_t>(-1));
  return p;
}

// A task of the tone phrases whose features are the net's three-frame windows.
struct ToneEnrollment {
  explicit ToneEnrollment(size_t noises = 0, uint16_t taskLevel = 800) {
    parts.enrollParams = enrollParams();
    parts.in.enrollParams = parts.enrollParams;
    parts.in.features = {.context = context.get(), .fbank = parts.filterBank.get()};
    parts.in.taskLevel = taskLevel;
    parts.in.noiseWaves = std::span(parts.noiseWaves, noises);
  }

  TriggerTask& task() {
    if (!made) {
      const RecordPtr<TaskDataTrig11> data = parts.build();
      TaskDataHolder holder = holderOf(*data);
      EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk) << adapt->errorText();
      made = true;
    }
    return *triggerTaskAt(*adapt, 0);
  }

  // Enrolls the samples into a record prepared as the caller of the engine prepares it.
  AdaptRC enroll(const TriggerEnrollInput& input, TriggerEnrollData& record) {
    TriggerTask& t = task();
    record = {};
    record.enrollmentId = 5;
    record.origin = kEnrollmentAdded;
    TriggerEnrollStats& stats = allocateArray(record.stats, record.statsCount, 1).front();
    stats.score = input.score;
    stats.time = input.time;
    return addTriggerEnrollment(adapt.get(), kAdaptTriggerTask, &t, t.recog.get(), &t.enrollSettings(), &input,
                                &record);
  }

  AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  RecordPtr<fcontextObC> context = fcontextDefCreate(16, 1, 1);
  bool made = false;
};

struct Recording {
  explicit Recording(std::string_view phones, uint16_t rate = 16000) : samples(speakTones(phones)) {
    input.sampleCount = static_cast<uint32_t>(samples.size());
    input.samples = samples.data();
    input.sampleRate = rate;
    input.score = kNoEnrollScore;
    input.time = kEnrollTimeNow;
  }
  Samples samples;
  TriggerEnrollInput input{};
};

struct RecordGuard {
  ~RecordGuard() { triggerEnrollDataDestroy(nullptr, &record); }
  TriggerEnrollData record{};
};

TEST(TriggerEnrollment, ATonePhraseGivesItsBoundsScoresSegmentationsAndFeatures) {
  CountingHeap heap;
  ToneEnrollment tones;
  const Recording recording("...goon...");
  RecordGuard guard;
  TriggerEnrollData& record = guard.record;
  const auto before = static_cast<uint32_t>(std::time(nullptr));
  ASSERT_EQ(tones.enroll(recording.input, record), kAdaptOk) << tones.adapt->errorText();
  ASSERT_EQ(record.featCount, 1u);
  ASSERT_EQ(record.statsCount, 1);
  const TriggerEnrollStats& stats = record.stats[0];

  uint32_t checksum = 0;
  for (size_t i = 0; i < recording.samples.size(); ++i) {
    checksum += static_cast<uint32_t>(i + 1) * static_cast<uint32_t>(std::abs(recording.samples[i]));
  }
  EXPECT_EQ(stats.checksum, checksum);
  EXPECT_EQ(stats.waveLength, recording.samples.size());
  EXPECT_GE(stats.time, before);
  EXPECT_LE(stats.time, before + 5);
  EXPECT_EQ(stats.score, stats.durScore);  // No score came with the recording.
  EXPECT_NE(stats.totalScore, 0);

  // The phrase is spoken from 300 to 700 ms, at 10 ms a frame; the margin is 10 frames.
  const uint32_t begin = stats.speechBeginFrameOffset + stats.speechBeginFramePhn;
  const uint32_t end = stats.speechBeginFrameOffset + stats.speechEndFramePhn;
  EXPECT_NEAR(begin, 30, 2);
  EXPECT_NEAR(end, 70, 2);
  EXPECT_EQ(stats.speechBeginFrameOffset, begin - 10);
  EXPECT_EQ(stats.speechEndFrameOffset, end + 10 - stats.speechBeginFrameOffset);
  EXPECT_NEAR(stats.speechBeginFrameOffset + stats.speechBeginFrameEnrgy, 30, 2);
  EXPECT_NEAR(stats.speechBeginFrameOffset + stats.speechEndFrameEnrgy, 70, 2);
  EXPECT_EQ(stats.clipFrames, 0u);
  EXPECT_EQ(stats.audioLength, 0u);

  // The model segments spell the phones g o o n, and their states are those of the phrase "go on".
  ASSERT_EQ(stats.modelSegCount, 1u);
  ASSERT_EQ(stats.phoneSegCount, 1u);
  const AdaptSeg& models = stats.modelSeg[0];
  ASSERT_EQ(models.count, 4u);
  EXPECT_THAT(std::vector<int16_t>(models.id, models.id + 4), testing::ElementsAre(1, 2, 2, 3));
  EXPECT_EQ(models.begin[0], begin);
  EXPECT_EQ(models.end[3], end);

  const TriggerFeat& feat = record.feats[0];
  EXPECT_EQ(feat.frameCount, stats.speechEndFrameOffset);
  EXPECT_EQ(feat.dimension, 48);
  EXPECT_EQ(feat.energyCount, feat.frameCount);
  ASSERT_EQ(feat.segmentIdCount, feat.frameCount);
  EXPECT_EQ(feat.modelIds[0], kNoSegmentId);  // The margin lies in no segment.
  EXPECT_EQ(feat.modelIds[stats.speechBeginFramePhn], 1);
  EXPECT_EQ(feat.modelIds[stats.speechEndFramePhn - 1], 3);
  EXPECT_NE(feat.stateIds[stats.speechBeginFramePhn], feat.stateIds[stats.speechEndFramePhn - 1]);
  EXPECT_EQ(noiseFeatCheck(nullptr, feat), kAdaptOk);
}

}  // namespace
}  // namespace vrn::test
