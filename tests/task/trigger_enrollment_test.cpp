// Enrolling recordings of the tone phrases into a trigger task made from the tone spotter's parts.
#include "task/trigger/trigger_enrollment.h"

#include <gmock/gmock.h>

#include <cmath>
#include <ctime>
#include <functional>

#include "core/container/codec.h"
#include "dsp/features/feature_context.h"
#include "enroll/state_seglist.h"
#include "model_builder/text_models.h"
#include "speech/names.h"
#include "speech/search_model.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "task/data/enrollment_records.h"
#include "task/data/record_copies.h"
#include "task/tone_task.h"
#include "task/trigger/user_list.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;

// Defaults for every enrollment parameter, except no trim and a margin of 100 ms.
std::vector<uint32_t> enrollParams() {
  // The list holds 22 values and the appended one makes 23; -1 becomes the largest 32-bit value.
  std::vector<uint32_t> p = {32000, 3604, 82, 100, 2, 200, 6, 10, 0, 500, 500, 1000, 60, 60, 0, 3, 0, 0, 0, 0, 0, 0};
  p.push_back(static_cast<uint32_t>(-1));
  return p;
}

// A task of the tone phrases whose features are the net's three-frame windows.
struct ToneEnrollment {
  // The body runs after every member is built, so `context` can be used here although it is
  // declared after `parts`. `noises` picks how many of the two noise waves the task gets, from the
  // front; by default there are none.
  explicit ToneEnrollment(size_t noises = 0, uint16_t taskLevel = 800) {
    parts.enrollParams = enrollParams();
    parts.in.enrollParams = parts.enrollParams;
    parts.in.features = {.context = context.get(), .fbank = parts.filterBank.get()};
    parts.in.taskLevel = taskLevel;
    parts.in.noiseWaves = std::span(parts.noiseWaves, noises);
  }

  TriggerTask& task() {
    // The task is made at the first call, so a test must change `parts` before it first calls
    // `task` or `enroll`. Later changes to `parts` do not reach the task.
    if (!made) {
      const RecordPtr<TaskDataTrig11> data = parts.build();
      // The holder merely points at `data`, which is freed at the end of this block, so the task
      // has to stand without it.
      TaskDataHolder holder = holderOf(*data);
      EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk) << adapt->errorText();
      made = true;
    }
    return *triggerTaskAt(*adapt, 0);
  }

  // Enrolls the samples into a record prepared as the caller of the engine prepares it.
  AdaptRC enroll(const TriggerEnrollInput& input, TriggerEnrollData& record) {
    TriggerTask& t = task();
    // Hand in an empty record: the reset drops the pointers of a filled one without destroying its
    // arrays.
    record = {};
    record.enrollmentId = 5;
    record.origin = kEnrollmentAdded;
    // One stats entry exists before the engine is called and carries the caller's score and time;
    // the engine fills in the rest. When enrolling fails, the tests expect this entry to be gone
    // too.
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
  // `input` points into the object's own `samples`, so replacing the vector means setting the
  // pointer and the count again. Each character lasts 100 ms: "...goon..." is one second, 16000
  // samples or 100 frames, with the phrase in frames 30 to 70.
  explicit Recording(std::string_view phones, uint16_t rate = 16000) : samples(speakTones(phones)) {
    input.sampleCount = static_cast<uint32_t>(samples.size());
    input.samples = samples.data();
    input.sampleRate = rate;
    // With these two values the engine chooses for itself: the score becomes the duration score
    // and the time becomes the current clock. Tests that compare whole records set a fixed time
    // instead.
    input.score = kNoEnrollScore;
    input.time = kEnrollTimeNow;
  }
  Samples samples;
  TriggerEnrollInput input{};
};

struct RecordGuard {
  // Frees the record's arrays even when a failed ASSERT leaves the test early.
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
    // Every sample's magnitude is weighted by its position counted from 1, and the sum wraps at 32
    // bits. Samples 3 and -2 would give 1*3 + 2*2 = 7.
    checksum += static_cast<uint32_t>(i + 1) * static_cast<uint32_t>(std::abs(recording.samples[i]));
  }
  EXPECT_EQ(stats.checksum, checksum);
  EXPECT_EQ(stats.waveLength, recording.samples.size());
  EXPECT_GE(stats.time, before);
  // Five seconds of slack let a slow run pass.
  EXPECT_LE(stats.time, before + 5);
  EXPECT_EQ(stats.score, stats.durScore);  // No score came with the recording.
  EXPECT_NE(stats.totalScore, 0);

  // The phrase is spoken from 300 to 700 ms, at 10 ms a frame; the margin is 10 frames.
  const uint32_t begin = stats.speechBeginFrameOffset + stats.speechBeginFramePhn;
  const uint32_t end = stats.speechBeginFrameOffset + stats.speechEndFramePhn;
  EXPECT_NEAR(begin, 30, 2);
  EXPECT_NEAR(end, 70, 2);
  EXPECT_EQ(stats.speechBeginFrameOffset, begin - 10);
  // The end offset also counts from the first kept frame, which makes it the number of frames
  // kept. With the phrase at 30 to 70, the offset is 20, the phone bounds are 10 and 50, and the
  // end offset is 60.
  EXPECT_EQ(stats.speechEndFrameOffset, end + 10 - stats.speechBeginFrameOffset);
  EXPECT_NEAR(stats.speechBeginFrameOffset + stats.speechBeginFrameEnrgy, 30, 2);
  EXPECT_NEAR(stats.speechBeginFrameOffset + stats.speechEndFrameEnrgy, 70, 2);
  EXPECT_EQ(stats.clipFrames, 0u);
  EXPECT_EQ(stats.audioLength, 0u);

  // The model segments spell the phones g o o n, and their states are those of the phrase "go on".
  ASSERT_EQ(stats.modelSegCount, 1u);
  ASSERT_EQ(stats.phoneSegCount, 1u);
  const AdaptSeg& models = stats.modelSeg[0];
  // The double "o" stays two segments, because one closes "go" and the other opens "on".
  ASSERT_EQ(models.count, 4u);
  EXPECT_THAT(std::vector<int16_t>(models.id, models.id + 4), testing::ElementsAre(1, 2, 2, 3));
  // Segment times are frames of the whole recording, unlike the phone bounds above, so they are
  // compared with the sums.
  EXPECT_EQ(models.begin[0], begin);
  EXPECT_EQ(models.end[3], end);

  const TriggerFeat& feat = record.feats[0];
  EXPECT_EQ(feat.frameCount, stats.speechEndFrameOffset);
  // Three frames of 16 values each: the frame itself and one neighbour on either side.
  EXPECT_EQ(feat.dimension, 48);
  EXPECT_EQ(feat.energyCount, feat.frameCount);
  ASSERT_EQ(feat.segmentIdCount, feat.frameCount);
  EXPECT_EQ(feat.modelIds[0], kNoSegmentId);  // The margin lies in no segment.
  EXPECT_EQ(feat.modelIds[stats.speechBeginFramePhn], 1);
  // The end bound is exclusive, so the phrase's last frame is the one before it.
  EXPECT_EQ(feat.modelIds[stats.speechEndFramePhn - 1], 3);
  EXPECT_NE(feat.stateIds[stats.speechBeginFramePhn], feat.stateIds[stats.speechEndFramePhn - 1]);
  EXPECT_EQ(noiseFeatCheck(nullptr, feat), kAdaptOk);
}

TEST(TriggerEnrollment, TheStateSegmentsFollowAPathOfTheSearchThatSpellsTheModelSegments) {
  ToneEnrollment tones;
  const Recording recording("...goon...");
  RecordGuard guard;
  ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
  const searchfC& search = *tones.task().recog->searchData;
  const AdaptSeg& models = guard.record.stats[0].modelSeg[0];
  RecordPtr<AdaptSeg> states;
  ASSERT_EQ(createStateSeglist(tones.adapt.get(), &search, &models, states), kAdaptOk);
  ASSERT_EQ(states->count, models.count);
  const std::span initial(search.initialStates, search.initialCount);
  // A path has to begin in one of the search's initial states; the loop below then checks each
  // step along it.
  EXPECT_NE(std::ranges::find(initial, static_cast<uint32_t>(states->id[0])), initial.end());
  for (uint32_t i = 0; i < states->count; ++i) {
    const auto state = static_cast<uint32_t>(states->id[i]);
    // Each state must give the model of its segment and keep that segment's times, so both lists
    // can be read side by side by index.
    EXPECT_EQ(modelOfState(search, state).output, models.id[i]);
    EXPECT_EQ(states->begin[i], models.begin[i]);
    EXPECT_EQ(states->end[i], models.end[i]);
    if (i == 0) continue;
    bool follows = false;
    // Two neighbouring states are accepted only if the search really has an arc from the first to
    // the second. Matching outputs alone would not show this, since the two "o" segments have the
    // same model.
    forEachSuccessor(search, static_cast<uint32_t>(states->id[i - 1]),
                     [&](uint32_t next) { follows |= next == state; });
    EXPECT_TRUE(follows) << i;
  }
  // The feature record holds the same states frame by frame.
  const TriggerFeat& feat = guard.record.feats[0];
  const uint32_t offset = guard.record.stats[0].speechBeginFrameOffset;
  // The segment time is a frame of the recording, and the feature record starts at `offset`. A
  // segment beginning at frame 40 with an offset of 20 is found at index 20.
  EXPECT_EQ(feat.stateIds[models.begin[1] - offset], static_cast<uint16_t>(states->id[1]));

  // "n" never goes before "g".
  RecordPtr<AdaptSeg> backwards = cloneRecord(models);
  // Only the ids change places, giving 3, 2, 2, 1 with the times untouched, so the failure comes
  // from the order of the models.
  std::swap(backwards->id[0], backwards->id[3]);
  EXPECT_EQ(createStateSeglist(tones.adapt.get(), &search, backwards.get(), states), kAdaptInternal);
  // `states` still held the good list from above; a failed call has to clear it.
  EXPECT_FALSE(states);
  EXPECT_EQ(createStateSeglist(tones.adapt.get(), nullptr, backwards.get(), states), kAdaptMissing);
}

// The feature records of an enrollment of the tone phrase with the task's noise list.
struct NoisyCase {
  const char* name;
  size_t noises;
  uint16_t taskLevel;
  uint32_t levels;
  uint16_t responses;  // Of the first level's room.
  // The clean record is counted too. In these cases each noise wave adds one copy per level and
  // one more per response of the level's room: one wave with one level and two responses gives 1 +
  // 1 + 2 = 4, and two waves with two levels and no responses give 1 + 2*2 = 5.
  uint32_t records;
};

TEST(TriggerEnrollment, NoisyCopiesFollowTheCleanRecordOneForEachLevelOrRoomResponse) {
  const NoisyCase cases[] = {
      {"no noise", 0, 800, 2, 0, 1},
      {"simple mixing, two levels", 1, 800, 2, 0, 3},
      {"a room of two responses", 1, 800, 1, 2, 4},
      {"rooms without responses at a trimming level", 2, 900, 2, 0, 5},
  };
  for (const NoisyCase& c : cases) {
    SCOPED_TRACE(c.name);
    CountingHeap heap;
    ToneEnrollment tones(c.noises, c.taskLevel);
    std::vector<int16_t> table(4 * 64);
    // Every row gets a peak at its start and a smaller one nine samples later, with zeros
    // elsewhere. The room needs four rows; the next test shows that three are refused.
    for (size_t row = 0; row < 4; ++row) table[row * 64] = 4096, table[row * 64 + 9] = 1500;
    ArrayS2D responses[2] = {};
    for (ArrayS2D& response : responses) response = {{4, 64}, 256, table.data(), nullptr};
    // The parts are changed before the first `enroll`, which builds the task from them. A room
    // without responses gets a null pointer along with its count of 0.
    tones.parts.reverbs[0] = {c.responses, {0, 500, 700}, c.responses ? responses : nullptr};
    tones.parts.noiseWaves[0].levels = std::span(tones.parts.levels, c.levels);
    // Levels and rooms are cut to the same length because they are paired by index. The second
    // room keeps its empty default.
    tones.parts.noiseWaves[0].reverbs = std::span(tones.parts.reverbs, c.levels);
    tones.parts.noiseWaves[1].levels = std::span(tones.parts.levels, c.levels);
    tones.parts.noiseWaves[1].reverbs = std::span(tones.parts.reverbs, c.levels);
    // A fixed time stamp, so that the two enrollments below can only differ in what they computed.
    Recording recording("...goon...");
    recording.input.time = 1700000000;
    RecordGuard guard;
    ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
    ASSERT_EQ(guard.record.featCount, c.records);
    const TriggerFeat& clean = guard.record.feats[0];
    // Record 0 is the clean one, so the noisy copies start at 1.
    for (uint32_t k = 1; k < c.records; ++k) {
      const TriggerFeat& noisy = guard.record.feats[k];
      EXPECT_EQ(noiseFeatCheck(nullptr, noisy), kAdaptOk);
      EXPECT_EQ(noisy.frameCount, clean.frameCount);
      EXPECT_EQ(noisy.dimension, clean.dimension);
      ASSERT_EQ(noisy.segmentIdCount, clean.segmentIdCount);
      // The noisy copies keep the segmentation of the clean recording, while their feature values
      // must differ from it.
      EXPECT_TRUE(std::equal(noisy.modelIds, noisy.modelIds + noisy.segmentIdCount, clean.modelIds));
      EXPECT_FALSE(std::equal(noisy.values, noisy.values + noisy.valueCount, clean.values)) << k;
    }
    // The same recording gets the same copies.
    RecordGuard again;
    // The same task is used again, so nothing that the first enrollment left behind in it may
    // change the result.
    ASSERT_EQ(tones.enroll(recording.input, again.record), kAdaptOk);
    EXPECT_TRUE(packedEqual(again.record, guard.record));
  }
}

TEST(TriggerEnrollment, ANoiseThatIsNotThereFailsAndLeavesTheVerbosityAsItWas) {
  ConsoleCapture console;
  ToneEnrollment tones(1, 800);
  TriggerTask& task = tones.task();
  const Recording recording("...goon...");
  TriggerEnrollSettings& settings = task.enrollSettings();
  const uint32_t index = settings.noiseWaveSharedIndexes[0];
  RecordGuard guard;
  // One past the last shared object, the smallest index that is out of range.
  settings.noiseWaveSharedIndexes[0] = static_cast<uint32_t>(tones.adapt->shared.size());
  // Differs from the 0 that `newAdapt` sets, so the check after the failures can tell a restored
  // verbosity from a cleared one.
  tones.adapt->verbosity = 1;
  EXPECT_EQ(tones.enroll(recording.input, guard.record), 7);
  EXPECT_EQ(tones.adapt->errorText(), "noiseWav has invalid shared index");
  EXPECT_EQ(guard.record.featCount, 0u);
  EXPECT_EQ(guard.record.statsCount, 0);
  // This index is in range but leads to the feature object, so now the type check has to catch it.
  settings.noiseWaveSharedIndexes[0] = task.recog->featureObCIndex;
  EXPECT_EQ(tones.enroll(recording.input, guard.record), 7);
  EXPECT_EQ(tones.adapt->errorText(), "noiseWav has type mismatch");
  settings.noiseWaveSharedIndexes[0] = index;

  // A room whose table lacks the rows of the noises fails at the second level, and the verbosity comes back.
  std::vector<int16_t> table(3 * 8, 0);
  ArrayS2D response{{3, 8}, 24, table.data(), nullptr};
  NoiseLevels& levels = settings.noiseLevels[0];
  ASSERT_EQ(levels.levelCount, 2u);
  ReverbSpec& room = levels.reverbs[1];
  const ReverbSpec kept = room;
  // Only the second level gets the bad room. The first level's copy is made before the failure,
  // and the record must still come back empty.
  room = {1, {0, 1000, 1000}, &response};
  EXPECT_EQ(tones.enroll(recording.input, guard.record), kAdaptInternal);
  EXPECT_THAT(std::string(tones.adapt->errorText()), HasSubstr("has 3 rows, not 4"));
  EXPECT_EQ(tones.adapt->verbosity, 1);
  EXPECT_EQ(guard.record.featCount, 0u);
  // The task outlives `response` and `table`, which are declared after it, so its own room goes
  // back before they leave scope.
  room = kept;
}

TEST(TriggerEnrollment, SavedWithItsUserAndLoadedIntoANewAdaptObjectItSavesToTheSameBytes) {
  CountingHeap heap;
  const auto saveOf = [](ToneEnrollment& tones, Vector<uint8_t>& bytes) {
    RecordPtr<SavedUsers> saved = newRecord<SavedUsers>();
    // A failed ASSERT in here returns from the lambda only; the test itself goes on.
    ASSERT_EQ(triggerUserSave(tones.adapt.get(), tones.task().users.get(), "ann", saved.get()), kAdaptOk);
    ASSERT_TRUE(packRecord(containerType<SavedUsers>(), saved.get(), bytes).ok());
  };
  ToneEnrollment first(1, 800);
  TriggerTask& task = first.task();
  int32_t slot = -1;
  ASSERT_EQ(triggerUserAdd(first.adapt.get(), &task, task.users.get(), "ann", 1, 0, &slot), kAdaptOk);
  TriggerUser& ann = task.users->slots[slot];
  // The enrollment sits in the user's slot and goes with the task, so no guard is used for it.
  TriggerEnrollData& record = allocateArray(ann.enrollments, ann.enrollmentCount, 1).front();
  Recording recording("...goon...");
  recording.input.score = 1234;
  // A fixed time and score keep the clock out of the saved bytes.
  recording.input.time = 1700000000;
  ASSERT_EQ(first.enroll(recording.input, record), kAdaptOk);
  EXPECT_EQ(record.stats[0].score, 1234);
  EXPECT_EQ(record.stats[0].time, 1700000000u);
  Vector<uint8_t> bytes;
  saveOf(first, bytes);

  // Made with the same noise count and task level as the first, so the saved user meets a matching
  // task.
  ToneEnrollment second(1, 800);
  GS_Result result;
  int index = 0;
  const AnyRecordPtr loaded = Cntr_Unpack(&result, containerType<SavedUsers>(), bytes, index);
  ASSERT_TRUE(loaded) << result.text();
  ASSERT_EQ(triggerUserLoad(second.adapt.get(), &second.task(), static_cast<const SavedUsers*>(loaded.get())), kAdaptOk)
      << second.adapt->errorText();
  Vector<uint8_t> again;
  saveOf(second, again);
  // Comparing the bytes of a second save covers every field that is packed, without naming each
  // one here.
  EXPECT_EQ(again, bytes);
}

struct HostileCase {
  const char* name;
  // Changes the input after the recording is complete, so each case spoils one otherwise good
  // enrollment.
  std::function<void(TriggerEnrollInput&)> damage;
  AdaptRC code;
  const char* text;
};

TEST(TriggerEnrollment, HostileRecordingsGiveTheirCodesAndLeaveTheRecordEmptyAndTheInputAlone) {
  // 65536 steps of 160 samples, 10 ms each at 16 kHz: one more than the 65535 that 16 bits can
  // count.
  std::vector<int16_t> huge(size_t{65536} * 160, 0);
  std::vector<int16_t> one(1, 1000);
  // The first two cases differ in the count alone: null samples with a count of 0 are an empty
  // recording and too short, while null samples with a count are a missing argument.
  const HostileCase cases[] = {
      {"no samples", [](TriggerEnrollInput& in) { in.sampleCount = 0, in.samples = nullptr; }, kAdaptTooShort,
       "enrollment failed; probably audio length too short"},
      {"a count without samples", [](TriggerEnrollInput& in) { in.samples = nullptr; }, kAdaptMissing,
       "called addTriggerEnrollment() with NULL pointer(s)"},
      {"one sample", [&](TriggerEnrollInput& in) { in.sampleCount = 1, in.samples = one.data(); }, kAdaptTooShort,
       "enrollment failed; probably audio length too short"},
      {"more frames than 16 bits count",
       [&](TriggerEnrollInput& in) { in.sampleCount = static_cast<uint32_t>(huge.size()), in.samples = huge.data(); },
       kAdaptTooShort, "enrollment failed; probably audio length too short"},
      {"a lower rate", [](TriggerEnrollInput& in) { in.sampleRate = 8000; }, kAdaptForeignData,
       "Error: input waveform has sampling frequency 8000 Hz; task requires 16000 Hz.  Unable to up-sample audio."},
      {"silence", [](TriggerEnrollInput& in) { std::fill_n(in.samples, in.sampleCount, int16_t{0}); }, kAdaptTooShort,
       "enrollment failed; probably audio length too short"},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    CountingHeap heap;
    ToneEnrollment tones;
    Recording recording("...goon...");
    c.damage(recording.input);
    // Taken after the damage, because the silence case overwrites the samples itself; what is
    // checked is that the engine changes nothing more. Null samples give an empty copy, whatever
    // the count says.
    const std::vector<int16_t> before(
        recording.input.samples, recording.input.samples + (recording.input.samples ? recording.input.sampleCount : 0));
    RecordGuard guard;
    EXPECT_EQ(tones.enroll(recording.input, guard.record), c.code);
    EXPECT_EQ(tones.adapt->errorText(), c.text);
    EXPECT_EQ(guard.record.featCount, 0u);
    EXPECT_EQ(guard.record.feats, nullptr);
    // `enroll` had put one entry here, so an empty list shows that the failed call released it.
    EXPECT_EQ(guard.record.statsCount, 0);
    EXPECT_EQ(guard.record.stats, nullptr);
    if (recording.input.samples) {
      EXPECT_TRUE(std::equal(before.begin(), before.end(), recording.input.samples));
    }
  }
  ToneEnrollment tones;
  const Recording recording("...goon...");
  RecordGuard guard;
  // Called without the helper, which would pass the task's own recog and settings.
  EXPECT_EQ(addTriggerEnrollment(tones.adapt.get(), kAdaptTriggerTask, &tones.task(), nullptr, nullptr,
                                 &recording.input, &guard.record),
            kAdaptMissing);
  EXPECT_EQ(tones.adapt->errorText(), "called addTriggerEnrollment() with NULL pointer(s)");
  // A recog without its feature object or its acoustic model cannot enroll.
  Recog& recog = *tones.task().recog;
  // Each part is moved out for one call and put back before the next, so the second failure can
  // only come from the missing model and the task is whole again when it is destroyed.
  Owned<FeatureOb> features = std::move(recog.featureOb);
  EXPECT_EQ(tones.enroll(recording.input, guard.record), kAdaptMissing);
  EXPECT_EQ(tones.adapt->errorText(), "addTriggerEnrollment(): feature object NULL or invalid");
  recog.featureOb = std::move(features);
  RecordPtr<AcousticModel> model = std::move(recog.acousticModel);
  EXPECT_EQ(tones.enroll(recording.input, guard.record), kAdaptMissing);
  EXPECT_EQ(tones.adapt->errorText(), "acoustic model is NULL!");
  EXPECT_EQ(guard.record.statsCount, 0);
  recog.acousticModel = std::move(model);
}

TEST(TriggerEnrollment, TheSettingsTrimCutKeepAndAlignAsAsked) {
  ConsoleCapture console;
  {
    // A recording of 48 kHz is taken down to the task's rate.
    ToneEnrollment tones;
    const Samples tones16 = speakTones("...goon...");
    Samples tones48;
    // Repeating each sample three times turns 16000 samples at 16 kHz into 48000 at 48 kHz, still
    // one second of sound. Taken down again, the length may differ by up to two samples.
    for (const int16_t s : tones16) tones48.insert(tones48.end(), 3, s);
    Recording recording("");
    recording.samples = tones48;
    // The constructor's pointer belonged to the vector just replaced, so pointer, count and rate
    // are all set again.
    recording.input.samples = recording.samples.data();
    recording.input.sampleCount = static_cast<uint32_t>(tones48.size());
    recording.input.sampleRate = 48000;
    RecordGuard guard;
    ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
    EXPECT_NEAR(guard.record.stats[0].waveLength, tones16.size(), 2);
    EXPECT_NEAR(guard.record.stats[0].speechBeginFrameOffset + guard.record.stats[0].speechBeginFramePhn, 30, 2);
  }
  {
    // From task level 900 the leading samples within the threshold go, and the copy kept shows it.
    ToneEnrollment tones(0, 900);
    // Written through to the task inputs, which view this vector; it has to happen before the
    // first `enroll`.
    tones.parts.enrollParams[kEnrollApproxZero] = 100;
    tones.parts.enrollParams[kEnrollSaveAudio] = 1;
    Recording recording("...goon...");
    // Forty samples of -100 lie exactly on the threshold of 100 and go; sample 40, at 101, is the
    // first to stay. The wave length still counts the whole recording, while the copy kept is 40
    // samples shorter.
    std::fill_n(recording.samples.begin(), 40, int16_t{-100});
    recording.samples[40] = 101;
    RecordGuard guard;
    ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
    const TriggerEnrollStats& stats = guard.record.stats[0];
    EXPECT_EQ(stats.waveLength, recording.samples.size());
    ASSERT_EQ(stats.audioLength, recording.samples.size() - 40);
    EXPECT_EQ(stats.audio[0], 101);
    // Within the threshold for all of its first half, it is left whole.
    Recording quiet("......goon");
    RecordGuard whole;
    ASSERT_EQ(tones.enroll(quiet.input, whole.record), kAdaptOk) << tones.adapt->errorText();
    // Six of the ten tenths are silent, 9600 of 16000 samples, so the quiet start reaches past the
    // middle and nothing is trimmed.
    EXPECT_EQ(whole.record.stats[0].audioLength, quiet.samples.size());
  }
  {
    // A short list means defaults, no trim and no copy; a margin beyond both ends keeps every frame.
    ToneEnrollment tones(0, 900);
    tones.parts.enrollParams = {32000, 3604, 82, 400, 0, 200, 6, 10};
    // The vector is now shorter, so the view is taken again; the old one would still span 23
    // values.
    tones.parts.in.enrollParams = tones.parts.enrollParams;
    Recording recording("...goon...");
    RecordGuard guard;
    ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
    const TriggerEnrollStats& stats = guard.record.stats[0];
    // The margin of 400 ms is 40 frames, but there are only 30 on either side of the phrase. It is
    // cut off at frames 0 and 100, and with an offset of 0 the phone bound is itself a frame of
    // the recording.
    EXPECT_EQ(stats.speechBeginFrameOffset, 0u);
    EXPECT_EQ(stats.speechEndFrameOffset, 100u);
    EXPECT_EQ(guard.record.feats[0].frameCount, 100u);
    EXPECT_NEAR(stats.speechBeginFramePhn, 30, 2);
    EXPECT_EQ(stats.audioLength, 0u);
  }
  {
    // From task level 900 the phrase starts no sooner than the energy bounds (frame 30, where the search starts at
    // 29); asked to, the model and state segments move with it.
    uint32_t firstModelFrame[2] = {};
    uint16_t idBefore[2] = {};
    // The flags 0 and 2 become the indexes 0 and 1 of the two result arrays through `flags / 2`.
    for (const uint32_t flags : {0U, 2U}) {
      ToneEnrollment tones(0, 900);
      tones.parts.enrollParams[kEnrollDoSpeechDetect] = flags;
      const Recording recording("...goon...");
      RecordGuard guard;
      ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
      const TriggerEnrollStats& stats = guard.record.stats[0];
      EXPECT_EQ(stats.speechBeginFrameOffset + stats.speechBeginFramePhn, 30u);
      EXPECT_EQ(stats.speechBeginFrameEnrgy, stats.speechBeginFramePhn);
      firstModelFrame[flags / 2] = stats.modelSeg[0].begin[0];
      // Frame 29 of the recording, taken as an index into the kept frames. It lies one frame
      // before the reported start, so it still carries the first phone's id unless the segments
      // moved.
      idBefore[flags / 2] = guard.record.feats[0].modelIds[29 - stats.speechBeginFrameOffset];
    }
    EXPECT_EQ(firstModelFrame[0], 29u);
    EXPECT_EQ(firstModelFrame[1], 30u);
    EXPECT_EQ(idBefore[0], 1);
    EXPECT_EQ(idBefore[1], kNoSegmentId);
  }
  {
    // The energy detector finds no speech in silence, at every verbosity.
    ToneEnrollment tones;
    tones.parts.enrollParams[kEnrollDoSpeechDetect] = 1;
    Recording silence("..........");
    RecordGuard guard;
    // With the detector on, silence has a code of its own. With the default settings the same kind
    // of recording is reported as too short.
    EXPECT_EQ(tones.enroll(silence.input, guard.record), kAdaptNoSpeech);
    EXPECT_EQ(tones.adapt->errorText(), "Speech detection failed; no speech detected");
    // It keeps the speech of a recording with some, and the alignment still finds the phrase.
    Recording recording(".....goon.....");
    ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
  }
  {
    // Grammar alignment falls back to the plain search and says so; a context and a quick check's control
    // string are noted and change nothing else; a score that comes is kept.
    ToneEnrollment tones;
    tones.parts.enrollParams[kEnrollUseGrammarAlignments] = 1;
    Recording recording("...goon...");
    char context[] = "kitchen";
    recording.input.context = context;
    // The size includes the terminator, so the trace below shows 8 for the seven letters.
    recording.input.contextLength = sizeof context;
    const char control[] = {'\xDE', '\xAD', '\xBE', '\xEF', '\0'};
    recording.input.reserved = control;
    recording.input.score = 77;
    RecordGuard guard;
    // The trace checked below is written at this verbosity.
    tones.adapt->verbosity = 3;
    ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk);
    tones.adapt->verbosity = 0;
    // The text is set although the call succeeded, so a filled error text alone is no sign of
    // failure.
    EXPECT_EQ(tones.adapt->errorText(), "trying spotting search...");
    const TriggerEnrollStats& stats = guard.record.stats[0];
    EXPECT_EQ(stats.enrollFlags, kEnrollHadContext);
    EXPECT_EQ(stats.score, 77);
    EXPECT_EQ(stats.modelSegCount, 1u);
    EXPECT_THAT(console.out, HasSubstr("context is 'kitchen' (8)\n"));
    EXPECT_THAT(console.out, HasSubstr("spotting search: prior="));
    EXPECT_THAT(console.out, HasSubstr("MODEL:\n\t"));
    EXPECT_THAT(console.out, HasSubstr("REVISED BEGIN AND END TIMES:\n"));
  }
  {
    // A search aligns by itself, so a state sequence in the control string, even an unclosed group longer than any
    // name, is not read and the phrase is found as without it.
    ToneEnrollment tones;
    Recording recording("...goon...");
    // The escape ends before "s" because that is no hex digit. The group is opened and never
    // closed, and its 300 letters run to the end of the string.
    const std::string control = "\xDE\xAD\xBE\xEFs{0 100 " + std::string(300, 'g');
    Recording controlled("...goon...");
    controlled.input.reserved = control.c_str();
    // Both recordings get the same time, or the clock could make the two records differ.
    controlled.input.time = recording.input.time = 1700000000;
    RecordGuard plain;
    RecordGuard guard;
    ASSERT_EQ(tones.enroll(recording.input, plain.record), kAdaptOk) << tones.adapt->errorText();
    ASSERT_EQ(tones.enroll(controlled.input, guard.record), kAdaptOk) << tones.adapt->errorText();
    EXPECT_TRUE(packedEqual(guard.record, plain.record));
  }
}

TEST(TriggerEnrollment, TheTraceNamesThePhonesOfPhoneSegmentsAndTheStatesOfModelSegments) {
  ConsoleCapture console;
  ToneEnrollment tones;
  Names& names = *tones.task().recog->names;
  for (uint16_t phone = 0; phone < names.phoneCount; ++phone) {
    // The prefix marks names that come from the phone table. State names are left as they are, so
    // the trace shows which table a line was read from.
    const std::string name = "phone-" + std::string(namesPhoneName(names, phone));
    namesSetPhoneName(names, phone, name);
  }
  const Recording recording("...goon...");
  RecordGuard guard;
  tones.adapt->verbosity = 3;
  ASSERT_EQ(tones.enroll(recording.input, guard.record), kAdaptOk) << tones.adapt->errorText();
  const size_t phones = console.out.find("PHN:\n");
  const size_t models = console.out.find("MODEL:\n");
  ASSERT_NE(phones, std::string::npos);
  ASSERT_NE(models, std::string::npos);
  // Cuts out the lines between the two headings, which relies on the phone segments being printed
  // first.
  const std::string phoneLines = console.out.substr(phones, models - phones);
  const std::string modelLines = console.out.substr(models);
  EXPECT_THAT(phoneLines, HasSubstr(" phone-g (cat=1)"));
  EXPECT_THAT(phoneLines, HasSubstr(" phone-n (cat=3)"));
  EXPECT_THAT(modelLines, HasSubstr(" g (cat=1)"));
  // The text runs to the end of the output, so no phone name may appear in whatever follows the
  // model heading either.
  EXPECT_THAT(modelLines, testing::Not(HasSubstr("phone-")));
}

TEST(TranscriptionToPronun, NormalisesPredictsAndCleansTheTranscription) {
  EXPECT_EQ(cleanPronunciation("h eh1 l ow1 ."), "h eh l ow");
  // Periods at the ends are dropped and double spaces become one. A digit is cut from a phone when
  // a space follows, so "eh1" loses it while the last "ow1" keeps it.
  EXPECT_EQ(cleanPronunciation(" . h  eh1 ow1"), "h eh ow1");
  // A digit that stands alone is a token of its own and stays.
  EXPECT_EQ(cleanPronunciation("a2 b 3 c"), "a b 3 c");

  ConsoleCapture console;
  CountingHeap heap;
  PronunModel model{.letters = "ab", .phones = {".", "p", "a1"}};
  model.letterRules = {{{.pattern = "a", .output = "a1"}}, {{.pattern = "b", .output = "p"}}};
  const RecordPtr<g2pronunC> g2pronun = buildPronunModel(model);
  RecordPtr<textNormRulesC> rules =
      buildTextNormRules({{.nodes = {{.kind = TextNode::Character, .text = "x", .next = {kTextAccept}}},
                           .starts = {0},
                           .replacement = "a"}});
  const RecordPtr<textNormRulesC4> textNorm = newRecord<textNormRulesC4>();
  static_cast<textNormRulesC&>(*textNorm) = std::exchange(*rules, {});
  RecordPtr<TxtToPhnC> bundle;
  ASSERT_EQ(txtToPhnCCreate(nullptr, {.g2pronun = g2pronun.get(), .textNormRules = textNorm.get()}, bundle), kAdaptOk);
  TriggerTask task;
  // Gives the task one empty slot, which the create call below fills with the runtime.
  task.textToPhone.resize(1);
  ASSERT_EQ(txtToPhnCreate(nullptr, bundle.get(), task.textToPhone[0]), kAdaptOk);

  TriggerEnrollInput input{};
  char text[] = "xb";
  input.transcription = text;
  input.transcriptionLength = sizeof text;
  // Starts with other text to show that the result replaces it instead of being added to it.
  String pronunciation = "old";
  const AdaptPtr adapt = newAdapt();
  ASSERT_EQ(transcriptionToPronun(adapt.get(), &task, &input, &pronunciation), kAdaptOk) << adapt->errorText();
  // "xb" is normalised to "ab", predicted as ". a1 p ." and cleaned to "a p". The digit goes
  // because another phone follows.
  EXPECT_EQ(pronunciation, "a p");
  // A transcription without its terminator is read up to its length.
  char unterminated[2] = {'b', 'a'};
  input.transcription = unterminated;
  input.transcriptionLength = 2;
  ASSERT_EQ(transcriptionToPronun(adapt.get(), &task, &input, &pronunciation), kAdaptOk);
  EXPECT_EQ(pronunciation, "p a");

  // Letters the model lacks give no pronunciation; nor does a task without the runtime or its parts.
  char unknown[] = "q";
  input.transcription = unknown;
  input.transcriptionLength = sizeof unknown;
  EXPECT_EQ(transcriptionToPronun(adapt.get(), &task, &input, &pronunciation), kAdaptInternal);
  // A failed call clears the result of the one before.
  EXPECT_EQ(pronunciation, "");
  EXPECT_EQ(adapt->errorText(), "addTriggerEnrollment(): can't get pronunciation");
  // The parts are now taken away one by one, with a text that worked before, so each failure comes
  // from what is missing.
  task.textToPhone[0]->predictor.reset();
  input.transcription = text;
  input.transcriptionLength = sizeof text;
  EXPECT_EQ(transcriptionToPronun(adapt.get(), &task, &input, &pronunciation), kAdaptInternal);
  EXPECT_EQ(adapt->errorText(), "addTriggerEnrollment(): can't get pronunciation");
  task.textToPhone[0]->textNorm.reset();
  EXPECT_EQ(transcriptionToPronun(adapt.get(), &task, &input, &pronunciation), kAdaptInternal);
  // The predictor is gone as well at this point, so the normalisation rules are evidently checked
  // first.
  EXPECT_EQ(adapt->errorText(), "addTriggerEnrollment(): textNormRules not initalized");
  task.textToPhone.clear();
  EXPECT_EQ(transcriptionToPronun(adapt.get(), &task, &input, &pronunciation), kAdaptInternal);
  EXPECT_EQ(adapt->errorText(), "addTriggerEnrollment(): transcription not supported");
  // The task has no runtime left either, yet the missing output is what gets reported, so that
  // check comes before the others.
  EXPECT_EQ(transcriptionToPronun(adapt.get(), &task, &input, nullptr), kAdaptMissing);
  EXPECT_EQ(adapt->errorText(), "addTriggerEnrollment(): pronunOut is NULL");
}

TEST(EnrollmentChecks, NeverPassARecording) {
  ConsoleCapture console;
  const AdaptPtr adapt = newAdapt();
  // Any address that is not null will do, since it is never read through. It shows that the call
  // itself sets the result to null.
  EnrollmentCheckTrigger* result = reinterpret_cast<EnrollmentCheckTrigger*>(&console);
  EXPECT_EQ(enrollmentCheckTrigger(adapt.get(), nullptr, nullptr, 0, &result), kAdaptUnsupported);
  EXPECT_EQ(result, nullptr);
  result = reinterpret_cast<EnrollmentCheckTrigger*>(&console);
  const int16_t samples[4] = {};
  EXPECT_EQ(enrollmentQuickCheckTrigger(adapt.get(), nullptr, samples, 4, 16000, 3, &result), kAdaptUnsupported);
  EXPECT_EQ(result, nullptr);
}

}  // namespace
}  // namespace vrn::test
