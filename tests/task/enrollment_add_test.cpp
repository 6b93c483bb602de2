// Adding and replacing enrollments of recordings of the tone phrases through the adapt object's operations.
#include <gmock/gmock.h>

#include <string>

#include "dsp/features/feature_context.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "support/tone_spotter.h"
#include "task/data/record_copies.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_enrollments.h"
#include "task/trigger/adapt_users.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A task of the tone phrases whose features are the net's three-frame windows, with a user "ann".
struct ToneUsers {
  ToneUsers() {
    // The parts have to be switched to windows over the context before build() makes the task data
    // from them.
    parts.enrollOverWindows(*context);
    const RecordPtr<TaskDataTrig11> data = parts.build();
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk) << adapt->errorText();
    EXPECT_EQ(Adapt_userAdd(adapt.get(), "tones", "ann"), kAdaptOk);
  }
  // Looks slot 0 up anew on each call. ann is the first user added and so sits there; a test that
  // destroys the users must not call this until a user is in the list again.
  TriggerUser& ann() const { return triggerTaskAt(*adapt, 0)->users->slots[0]; }
  std::vector<uint32_t> ids() const {
    std::vector<uint32_t> list;
    for (const TriggerEnrollData& e : arrayOf(ann().enrollments, ann().enrollmentCount)) list.push_back(e.enrollmentId);
    return list;
  }

  AdaptPtr adapt = newAdapt();
  // Declared before parts, so the context outlives the parts that were set up with it.
  RecordPtr<fcontextObC> context = fcontextDefCreate(16, 1, 1);
  ToneTaskParts parts;
};

struct Recording {
  // samples is declared before input and is ready when the pointer to it is taken. A copy of a
  // Recording would still point at the samples of the original, so the tests use each one in
  // place.
  explicit Recording(std::string_view phones, int32_t score = kNoEnrollScore) : samples(speakTones(phones)) {
    input.sampleCount = static_cast<uint32_t>(samples.size());
    input.samples = samples.data();
    input.sampleRate = 16000;
    input.score = score;
    input.time = 1700000000;
  }
  // The holder points at this object's own input. An operation therefore writes the new id
  // straight into input.id, and the holder must not outlive the Recording.
  EnrollmentInputHolder holder() { return {kAdaptTriggerTask, &input}; }
  Samples samples;
  TriggerEnrollInput input{};
};

TEST(EnrollmentAdd, RecordingsGetConsecutiveIdsThatWrapAndAFailureChangesNothing) {
  ToneUsers t;
  adaptObject* a = t.adapt.get();
  // Starts at the largest id, 2147483647, so that the second add has to wrap. It continues with 0,
  // not with a negative number.
  a->nextEnrollmentId = INT32_MAX;
  Recording first("...goon...", 77);
  EnrollmentInputHolder holder = first.holder();
  ASSERT_EQ(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptOk) << a->errorText();
  EXPECT_EQ(first.input.id, INT32_MAX);
  Recording second("..goon....");
  holder = second.holder();
  ASSERT_EQ(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptOk) << a->errorText();
  EXPECT_EQ(second.input.id, 0);
  EXPECT_THAT(t.ids(), ElementsAre(INT32_MAX, 0));
  const TriggerEnrollData& enrolled = t.ann().enrollments[0];
  EXPECT_EQ(enrolled.origin, kEnrollmentAdded);
  // One recording gives one enrollment with one statistics record, which carries the caller's
  // score and time, and one feature record.
  ASSERT_EQ(enrolled.statsCount, 1);
  EXPECT_EQ(enrolled.stats[0].score, 77);
  EXPECT_EQ(enrolled.stats[0].time, 1700000000u);
  EXPECT_EQ(enrolled.featCount, 1u);

  // The packed bytes of the whole user serve as a snapshot: a change to the enrollment count, an
  // id or a feature value would show in the comparison below.
  const std::string before = packed(t.ann());
  Recording silent("");
  // A recording of no samples passes the null and type checks and fails later, when the enrollment
  // itself is to be made.
  silent.input.sampleCount = 0;
  holder = silent.holder();
  // Storage for this long error text is taken before the counting starts. What the failed add
  // allocates inside the scope below has to be given back.
  Adapt_errorSet(a, std::string(200, '-').c_str());
  {
    CountingHeap heap;
    EXPECT_NE(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptOk);
  }
  EXPECT_EQ(packed(t.ann()), before);
  // The id after 0 would have been 1, so a 0 here shows that the failed add did not write an id
  // into the input.
  EXPECT_EQ(silent.input.id, 0);

  holder.type = 2;
  EXPECT_EQ(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptWrongParameterSet);
  EXPECT_EQ(a->errorText(), "enrollment parameter set not of type 'TRIG'");
  EXPECT_EQ(Adapt_enrollmentReplace(a, "tones", "ann", &holder, 0), kAdaptWrongParameterSet);
  // The type is still the wrong one, yet the answer is kAdaptMissing: the null check comes before
  // the type check.
  holder.recording = nullptr;
  EXPECT_EQ(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptMissing);
  EXPECT_EQ(a->errorText(), "called Adapt_enrollmentAdd() with NULL pointer(s)");
}

TEST(EnrollmentAdd, ReplacingKeepsTheIdAndAFailedReplacementKeepsTheOldEnrollment) {
  ToneUsers t;
  adaptObject* a = t.adapt.get();
  // A second user without enrollments shares the task while those of ann are replaced.
  EXPECT_EQ(Adapt_userAdd(a, "tones", "bob"), kAdaptOk);
  Recording first("...goon...");
  EnrollmentInputHolder holder = first.holder();
  // With no enrollments at all the answer is kAdaptNothingToReplace. Once there are some, an id
  // that is not among them gives kAdaptNoSuchEnrollment, as for id 9 below.
  EXPECT_EQ(Adapt_enrollmentReplace(a, "tones", "ann", &holder, 0), kAdaptNothingToReplace);
  EXPECT_EQ(a->errorText(), "Can't replace enrollment since none exist");
  ASSERT_EQ(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptOk) << a->errorText();
  // The same recording may be enrolled twice; the two enrollments get the ids 0 and 1.
  ASSERT_EQ(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptOk) << a->errorText();
  const std::string before = packed(t.ann());

  Recording later("......goon", 5);
  holder = later.holder();
  ASSERT_EQ(Adapt_enrollmentReplace(a, "tones", "ann", &holder, 0), kAdaptOk) << a->errorText();
  EXPECT_EQ(later.input.id, 0);
  // The replacement takes over both the id and the place of the old enrollment, so the order stays
  // 0, 1 and no new id is used up.
  EXPECT_THAT(t.ids(), ElementsAre(0, 1));
  const TriggerEnrollStats& stats = t.ann().enrollments[0].stats[0];
  EXPECT_EQ(stats.score, 5);
  EXPECT_GT(stats.speechBeginFrameOffset + stats.speechBeginFramePhn, 50u);  // The phrase of the new recording.
  EXPECT_EQ(Adapt_enrollmentReplace(a, "tones", "ann", &holder, 9), kAdaptNoSuchEnrollment);

  const std::string replaced = packed(t.ann());
  // Makes sure that the snapshot for the failing case is taken of the changed user, not of the
  // state before the replacement.
  EXPECT_NE(replaced, before);
  Recording silent("");
  silent.input.sampleCount = 0;
  holder = silent.holder();
  Adapt_errorSet(a, std::string(200, '-').c_str());
  {
    CountingHeap heap;
    // Id 1 exists, so the call gets past the lookup and fails on the empty recording. The old
    // enrollment must still be there, which rules out removing it before the new one is ready.
    EXPECT_NE(Adapt_enrollmentReplace(a, "tones", "ann", &holder, 1), kAdaptOk);
  }
  EXPECT_EQ(packed(t.ann()), replaced);
}

TEST(EnrollmentAdd, EnrolledUsersSavedLoadedIntoANewAdaptObjectAndSavedAgainGiveTheSameBytes) {
  ToneUsers t;
  Recording recording("...goon...");
  EnrollmentInputHolder holder = recording.holder();
  ASSERT_EQ(Adapt_enrollmentAdd(t.adapt.get(), "tones", "ann", &holder), kAdaptOk) << t.adapt->errorText();
  RecordPtr<SavedUsers> saved;
  ASSERT_EQ(Adapt_userSaveIntoObject(t.adapt.get(), "tones", nullptr, &saved), kAdaptOk);

  ToneUsers other;
  // The constructor has already added an ann to this task. She has to go first, so that the list
  // holds just the loaded users and its bytes can equal the saved ones.
  ASSERT_EQ(Adapt_userDestroy(other.adapt.get(), "tones", nullptr), kAdaptOk);
  ASSERT_EQ(Adapt_userLoad(other.adapt.get(), "tones", saved.get()), kAdaptOk) << other.adapt->errorText();
  RecordPtr<SavedUsers> again;
  ASSERT_EQ(Adapt_userSaveIntoObject(other.adapt.get(), "tones", nullptr, &again), kAdaptOk);
  // The enrollment here comes from a real recording, so features and statistics have to survive
  // the round trip as well.
  EXPECT_EQ(packed(*again), packed(*saved));
}

TEST(EnrollmentAdd, TheChecksCannotJudgeARecordingAndHandNothingOut) {
  ToneUsers t;
  adaptObject* a = t.adapt.get();
  // Filled beforehand, so that an empty result shows the check cleared it. It is filled again
  // before the quick check for the same reason.
  Owned<EnrollmentCheckHolder> result = makeOwned<EnrollmentCheckHolder>();
  EXPECT_EQ(Adapt_enrollmentCheck(a, "tones", "ann", &result), kAdaptUnsupported);
  EXPECT_FALSE(result);
  const Recording recording("...goon...");
  result = makeOwned<EnrollmentCheckHolder>();
  EXPECT_EQ(
      Adapt_enrollmentQuickCheck(a, "tones", recording.samples.data(), recording.input.sampleCount, 16000, 3, &result),
      kAdaptUnsupported);
  EXPECT_FALSE(result);
  // A user who is not there is reported before the check says that it is unsupported.
  EXPECT_EQ(Adapt_enrollmentCheck(a, "tones", "bob", &result), kAdaptNotFound);
  EXPECT_EQ(Adapt_enrollmentQuickCheck(a, nullptr, nullptr, 0, 0, 0, &result), kAdaptMissing);
  EXPECT_EQ(a->errorText(), "called Adapt_enrollmentQuickCheck() with NULL pointer(s)");
}

TEST(EnrollmentAdd, TraceGivesTheNewEnrollmentsScores) {
  ToneUsers t;
  adaptObject* a = t.adapt.get();
  Recording recording("...goon...", 12);
  EnrollmentInputHolder holder = recording.holder();
  // Raised after the task and user exist, so their creation is not traced, and lowered again right
  // after the add.
  a->verbosity = 3;
  ConsoleCapture console;
  ASSERT_EQ(Adapt_enrollmentAdd(a, "tones", "ann", &holder), kAdaptOk);
  a->verbosity = 0;
  EXPECT_THAT(console.out, HasSubstr("Adding enrollment to task 'tones' and user 'ann'\n"));
  // A new adapt object gives out 0 as its first id. The score of 12 is the one passed in with the
  // recording.
  EXPECT_THAT(console.out, HasSubstr("Done adding trigger enrollment:\n\tID         = 0\n\tscore      = 12\n"));
  EXPECT_THAT(console.out, HasSubstr("\ttime       = 1700000000\n"));
}

}  // namespace
}  // namespace vrn::test
