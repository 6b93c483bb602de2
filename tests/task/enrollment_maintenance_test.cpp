/*
 * Tests what is done with enrollments once a user has them: removing them, listing them with times
 * and recordings, and converting them between the current layout and the older one. Enrolled
 * supplies a user with fully filled enrollments of chosen ids, and ToneTask supplies the frame
 * period that turns frame numbers into milliseconds. Most tests take a copy or the packed bytes
 * first, call one operation and compare, so a lost or altered field shows up. Refusals are run
 * under a CountingHeap to show that nothing half made is kept.
 */
#include "task/trigger/enrollment_maintenance.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/enrollment_records.h"
#include "task/data/enrollment_versions.h"
#include "task/data/record_copies.h"
#include "task/enrollment_fixture.h"
#include "task/packed_bytes.h"
#include "task/tone_task.h"
#include "task/trigger/user_list.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

struct Enrolled {
  // One enrollment per id, in the order given. Each owns feature records, texts, segmentations and
  // a recording, so a removal or conversion has something to free in every part.
  explicit Enrolled(std::vector<uint32_t> ids) {
    resizeArray(user.enrollments, user.enrollmentCount, ids.size());
    for (size_t i = 0; i < ids.size(); ++i) fillEnrollment(user.enrollments[i], ids[i]);
  }
  // The user is a plain member whose arrays are owned through raw pointers, so its contents have
  // to be released here.
  ~Enrolled() { clearRecord(user); }
  std::vector<uint32_t> ids() const {
    std::vector<uint32_t> list;
    for (const TriggerEnrollData& e : arrayOf(user.enrollments, user.enrollmentCount)) list.push_back(e.enrollmentId);
    return list;
  }
  AdaptPtr adapt = newAdapt();
  TriggerUser user{};
};

TEST(EnrollmentRemoval, MovesTheLaterEnrollmentsDownWithTheirIdsAndFreesTheRemovedOne) {
  Enrolled e({3, 4, 5});
  // Copied before the removal, since the enrollment moves from index 2 to index 1 and is compared
  // there.
  const RecordPtr<TriggerEnrollData> third = cloneRecord(e.user.enrollments[2]);
  CountingHeap heap;
  // Id 4 sits in the middle: 5 moves down one place and keeps its id, so ids are no positions. The
  // next removal takes the last enrollment, and the one after that the sole remaining one.
  EXPECT_EQ(removeTriggerEnrollment(e.adapt.get(), &e.user, 4), kAdaptOk);
  EXPECT_THAT(e.ids(), ElementsAre(3, 5));
  EXPECT_TRUE(packedEqual(e.user.enrollments[1], *third));
  EXPECT_EQ(removeTriggerEnrollment(e.adapt.get(), &e.user, 5), kAdaptOk);
  EXPECT_THAT(e.ids(), ElementsAre(3));
  EXPECT_EQ(removeTriggerEnrollment(e.adapt.get(), &e.user, 3), kAdaptOk);
  EXPECT_EQ(e.user.enrollmentCount, 0u);
  // With the last enrollment the array itself is released, and the pointer becomes null.
  EXPECT_EQ(e.user.enrollments, nullptr);
}

TEST(EnrollmentRemoval, AllGoLastFirstAndAnUnknownIdChangesNothing) {
  Enrolled e({3, 4, 5});
  // A deep copy, so the comparison covers each enrollment's contents as well as the ids.
  const RecordPtr<TriggerUser> before = cloneRecord(e.user);
  EXPECT_EQ(removeTriggerEnrollment(e.adapt.get(), &e.user, 99), kAdaptNoSuchEnrollment);
  EXPECT_EQ(e.adapt->errorText(), "can't find enrollment with specified ID");
  EXPECT_TRUE(packedEqual(*before, e.user));

  e.adapt->verbosity = 3;
  ConsoleCapture console;
  {
    CountingHeap heap;
    EXPECT_EQ(removeTriggerEnrollment(e.adapt.get(), &e.user, kAllEnrollments), kAdaptOk);
  }
  // The indexes run from 2 down to 0, so the index of an enrollment still to be removed does not
  // shift. The last step frees the array and reports "data free".
  EXPECT_EQ(console.out,
            "REMOVING 3 ENROLLMENTS\n"
            "REMOVING ENROLLMENT 2, limit is 0\n\t\tMoving 1 enrollments to remove blank space\n"
            "\t\tnum enrollments is now 2\n"
            "REMOVING ENROLLMENT 1, limit is 0\n\t\tMoving 1 enrollments to remove blank space\n"
            "\t\tnum enrollments is now 1\n"
            "REMOVING ENROLLMENT 0, limit is 0\n\t\tnum enrollments is now 0; data free\n");
  EXPECT_EQ(e.user.enrollments, nullptr);
  // Removing all from a user who has none succeeds. Asking for one particular id that is missing
  // is an error, as with 99 above.
  EXPECT_EQ(removeTriggerEnrollment(e.adapt.get(), &e.user, kAllEnrollments), kAdaptOk);
  e.adapt->verbosity = 0;
  EXPECT_EQ(removeTriggerEnrollment(e.adapt.get(), nullptr, 3), kAdaptMissing);
  EXPECT_EQ(e.adapt->errorText(), "called removeTriggerEnrollment() with NULL pointer(s)");
}

// A task of the tone spotter whose frames are set to 10 ms.
struct ToneTask {
  ToneTask() {
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk);
    task = triggerTaskAt(*adapt, 0);
    // The period is held with nine fractional bits, so 1 ms is 512 and 10 ms is 5120. This makes
    // the expected times below ten times the frame numbers.
    task->recog->featureOb->framePeriodQ9 = 10 * 512;
  }
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data = parts.build();
  AdaptPtr adapt = newAdapt();
  TriggerTask* task = nullptr;
};

TEST(EnrollmentInfo, ListsEachEnrollmentWithItsAlignedTimesAndACopyOfItsRecording) {
  ToneTask t;
  Enrolled e({8, 9});
  e.user.enrollments[1].origin = kEnrollmentFromContinuousAdaptation;
  // Setting the length to 0 is enough to make the recording count as absent, even though the
  // sample array is still there.
  e.user.enrollments[1].stats[0].audioLength = 0;
  e.user.enrollments[1].stats[0].speechBeginFramePhn = 7;
  Owned<EnrollmentInfoList> list;
  ASSERT_EQ(getTriggerEnrollmentInfo(t.adapt.get(), &e.user, t.task, &list), kAdaptOk);
  ASSERT_EQ(list->entries.size(), 2u);
  const EnrollmentInfo& first = list->entries[0];
  EXPECT_EQ(first.id, 8u);
  EXPECT_EQ(first.origin, kEnrollmentAdded);
  EXPECT_EQ(first.score, 8);
  EXPECT_EQ(first.time, 1700000000u);
  // The begin is the offset plus the aligned frame: (10 + 5) * 10 ms = 150. The end uses the same
  // offset: (10 + 45) * 10 ms = 550.
  EXPECT_EQ(first.beginMs, 150);
  EXPECT_EQ(first.endMs, 550);
  EXPECT_THAT(first.audio, ElementsAre(5, -5, 7));
  // The list holds its own samples, so it does not depend on the user's enrollment staying in
  // place.
  EXPECT_NE(first.audio.data(), e.user.enrollments[0].stats[0].audio);
  const EnrollmentInfo& second = list->entries[1];
  EXPECT_EQ(second.origin, kEnrollmentFromContinuousAdaptation);
  // The aligned begin was changed from 5 to 7, giving (10 + 7) * 10 ms = 170. The end stays at
  // 550, as it does not depend on the begin frame.
  EXPECT_EQ(second.beginMs, 170);
  EXPECT_EQ(second.endMs, 550);
  EXPECT_TRUE(second.audio.empty());
}

TEST(EnrollmentInfo, AnEnrollmentWithoutStatisticsOrATaskWithoutFeaturesGivesNoList) {
  ToneTask t;
  Enrolled e({8, 9});
  // The second of two enrollments loses its statistics, so the listing fails after a complete
  // first one. The caller gets no partial list.
  resizeArray(e.user.enrollments[1].stats, e.user.enrollments[1].statsCount, 0);
  Adapt_errorSet(t.adapt.get(), std::string(100, '-').c_str());
  Owned<EnrollmentInfoList> list;
  {
    CountingHeap heap;
    EXPECT_EQ(getTriggerEnrollmentInfo(t.adapt.get(), &e.user, t.task, &list), kAdaptInternal);
  }
  EXPECT_EQ(t.adapt->errorText(), "no stats data available for user");
  EXPECT_FALSE(list);
  // Taken out for the next call and put back below, since the task needs its features again for
  // the calls and teardown that follow.
  Owned<FeatureOb> features = std::move(t.task->recog->featureOb);
  {
    CountingHeap heap;
    // The second enrollment still lacks statistics, yet the error is about the features: they are
    // checked before the enrollments are gone through.
    EXPECT_EQ(getTriggerEnrollmentInfo(t.adapt.get(), &e.user, t.task, &list), kAdaptUnknownTaskType);
  }
  EXPECT_EQ(t.adapt->errorText(), "getTriggerEnrollmentInfo(): unknown feature type");
  EXPECT_FALSE(list);
  t.task->recog->featureOb = std::move(features);
  EXPECT_EQ(getTriggerEnrollmentInfo(t.adapt.get(), &e.user, nullptr, &list), kAdaptMissing);
  EXPECT_EQ(t.adapt->errorText(), "called getTriggerEnrollmentInfo() with NULL pointer(s)");
}

TEST(EnrollmentVersions, DownAndUpAgainLosesOnlyWhatTheOlderLayoutCannotHold) {
  Enrolled e({8});
  const TriggerEnrollData& enrollment = e.user.enrollments[0];
  // A copy from before the conversions, to show at the end that converting leaves its source as it
  // was.
  const RecordPtr<TriggerEnrollData> before = cloneRecord(enrollment);
  CountingHeap heap;
  const RecordPtr<TriggerEnrollData1> down = triggerEnrollDataConvert2to1(e.adapt.get(), &enrollment);
  ASSERT_TRUE(down);
  const TriggerEnrollStats1& s1 = down->stats[0];
  EXPECT_EQ(s1.formerWord, 16000u);  // The recording's length takes the older layout's sixth word.
  EXPECT_EQ(s1.speechBeginFramePhn, 5u);
  EXPECT_EQ(s1.clipFrames, 3u);
  const RecordPtr<TriggerEnrollData> up = triggerEnrollDataConvert1to2(e.adapt.get(), down.get());
  ASSERT_TRUE(up);

  // The expected record is the original with the losses applied: the samples and their length, the
  // begin offset and the two reserved fields. The rest must match byte for byte, so a further loss
  // in either direction fails the test.
  RecordPtr<TriggerEnrollData> expected = cloneRecord(enrollment);
  TriggerEnrollStats& s = expected->stats[0];
  resizeArray(s.audio, s.audioLength, 0);
  // The older layout did receive the 16000 in formerWord, but the way up does not read it back, so
  // the length ends at 0.
  s.waveLength = 0;
  s.speechBeginFrameOffset = 0;
  s.reserved1 = 0;
  s.reserved2 = 0;
  EXPECT_EQ(packed(*up), packed(*expected));
  EXPECT_EQ(packed(enrollment), packed(*before));

  // Older statistics come back whole but for their sixth word.
  const RecordPtr<TriggerEnrollStats> upStats = triggerEnrollStatsConvert1to2(e.adapt.get(), &s1);
  const RecordPtr<TriggerEnrollStats1> again = triggerEnrollStatsConvert2to1(e.adapt.get(), upStats.get());
  RecordPtr<TriggerEnrollStats1> expected1 = cloneRecord(s1);
  // Lifting set waveLength to 0, and the way down writes waveLength into this word, so it returns
  // as 0 and not 16000.
  expected1->formerWord = 0;
  EXPECT_EQ(packed(*again), packed(*expected1));
  EXPECT_EQ(triggerEnrollStats1Destroy(expected1.get()), kAdaptOk);
  // The destroy call empties the contents and leaves the record itself, which still belongs to
  // expected1. Its packed form then equals that of a fresh record.
  EXPECT_EQ(packed(*expected1), packed(TriggerEnrollStats1{}));
  EXPECT_EQ(triggerEnrollStats1Destroy(nullptr), kAdaptOk);
}

// Each direction refuses two statistics records, a feature record that does not agree with itself and null
// records, with its own texts, and keeps nothing of a refused conversion.
template <typename Enrollment, typename Convert, typename ConvertStats>
void expectRefusals(adaptObject* adapt, Enrollment& enrollment, Convert convert, ConvertStats convertStats,
                    const std::string& direction) {
  // A conversion handles at most one statistics record, so a second one is enough for a refusal.
  // The count goes back to 1 below, so that the next refusal has the feature record as its sole
  // cause.
  resizeArray(enrollment.stats, enrollment.statsCount, 2);
  {
    CountingHeap heap;
    EXPECT_FALSE(convert(adapt, &enrollment));
  }
  EXPECT_EQ(adapt->errorText(), "Error: converting data, found stats > 1");
  resizeArray(enrollment.stats, enrollment.statsCount, 1);
  // Two frames of two values need 4, so 3 contradicts the record's own frame count and dimension.
  // It is the second feature record that is wrong, so a conversion going in order has already
  // handled the first and must give it back.
  enrollment.feats[1].valueCount = 3;
  {
    CountingHeap heap;
    EXPECT_FALSE(convert(adapt, &enrollment));
  }
  EXPECT_EQ(adapt->errorText(), "inconsistent enrollment feature record");
  // Put back before the record is used or cleared again, so that its counts agree with its arrays.
  enrollment.feats[1].valueCount = 4;
  EXPECT_FALSE(convert(adapt, nullptr));
  EXPECT_EQ(adapt->errorText(), "Error: can't convert NULL data object from " + direction);
  EXPECT_FALSE(convertStats(adapt, nullptr));
  EXPECT_EQ(adapt->errorText(), "Error: can't convert NULL stats object from " + direction);
}

TEST(EnrollmentVersions, RefusalsReportAndKeepNothing) {
  Enrolled e({8});
  adaptObject* adapt = e.adapt.get();
  Adapt_errorSet(adapt, std::string(100, '-').c_str());
  TriggerEnrollData& enrollment = e.user.enrollments[0];
  // Made while the enrollment is still intact, because expectRefusals changes the record it is
  // given. The older record then serves as the source for the other direction.
  RecordPtr<TriggerEnrollData1> older = triggerEnrollDataConvert2to1(adapt, &enrollment);
  ASSERT_TRUE(older);
  expectRefusals(adapt, enrollment, triggerEnrollDataConvert2to1, triggerEnrollStatsConvert2to1, "2 to 1");
  expectRefusals(adapt, *older, triggerEnrollDataConvert1to2, triggerEnrollStatsConvert1to2, "1 to 2");
}

// The older statistics and enrollment, from their field table.
TEST(EnrollmentVersions, AnOlderEnrollmentFixtureUnpacksToItsFieldsAndLiftsToTheCurrentLayout) {
  PackedBytes stats;
  // Negative scores are written as two's complement words: 0xFFFFFFD8 is -40 and 0xFFFFFFF8 is -8.
  // The sixth word, 16000, is the one that appears as formerWord.
  stats.u32(0xFFFFFFD8).u32(0xFFFFFFF8).u32(8).u32(1700000000).u32(14).u32(16000);
  // These eight words run from speechBeginFramePhn, 5, to clipFrames, 3. The older layout has no
  // word for the begin offset.
  for (uint32_t v : {5, 45, 60, 4, 50, 1024, 2048, 3}) stats.u32(v);
  stats.text16("t o n").text16("t o").u32(0).u32(0).u16(kEnrollHadContext);
  PackedBytes data;
  // Id 8, the origin, no feature records, then one statistics record. The width of each count is
  // part of the layout: 32 bits for features and 16 for statistics.
  data.u32(8).u16(1).u32(0).u16(1).bytes(stats.str());

  GS_Result result;
  const RecordPtr<TriggerEnrollData1> old = unpackAll<TriggerEnrollData1>(data.str(), &result);
  ASSERT_TRUE(old) << result.text();
  const TriggerEnrollStats1& s = old->stats[0];
  EXPECT_EQ(s.totalScore, -40);
  EXPECT_EQ(s.formerWord, 16000u);
  EXPECT_EQ(s.speechEndFrameOffset, 60u);
  EXPECT_EQ(s.clipFrames, 3u);
  EXPECT_EQ(textOf(s.bestPronunciation, s.bestPronunciationLength), "t o");
  EXPECT_EQ(s.enrollFlags, kEnrollHadContext);
  EXPECT_EQ(packed(*old), data.str());

  // The bytes above use the values that fillEnrollment writes for id 8, so its enrollment can
  // serve as the expected result once the parts the bytes lack are taken out. A change to those
  // values has to be made in both places.
  Enrolled e({8});
  RecordPtr<TriggerEnrollData> expected = cloneRecord(e.user.enrollments[0]);
  resizeArray(expected->feats, expected->featCount, 0);
  TriggerEnrollStats& x = expected->stats[0];
  for (auto [seg, count] : {std::pair{&x.phoneSeg, &x.phoneSegCount}, std::pair{&x.modelSeg, &x.modelSegCount}}) {
    resizeArray(*seg, *count, 0);
  }
  resizeArray(x.audio, x.audioLength, 0);
  // Fields that the older layout cannot supply come out of the lift as 0, the same set as in the
  // round trip above.
  x.waveLength = x.speechBeginFrameOffset = x.reserved1 = x.reserved2 = 0;
  const RecordPtr<TriggerEnrollData> lifted = triggerEnrollDataConvert1to2(e.adapt.get(), old.get());
  ASSERT_TRUE(lifted);
  EXPECT_EQ(packed(*lifted), packed(*expected));
}

}  // namespace
}  // namespace vrn::test
