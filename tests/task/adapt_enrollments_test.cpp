/*
 * Tests removing, saving, loading, converting, listing and marking a user's enrollments. A test
 * sets up an Enrollments fixture, calls the library with the names "tones" and "ann", and looks
 * straight into the task's user list to see what changed. Where a call is refused, the return code
 * is often checked together with the text left in the adapt object, which the next failing call
 * replaces. Console output is captured where messages are printed as well.
 */
#include "task/trigger/adapt_enrollments.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/random_record.h"
#include "task/data/record_copies.h"
#include "task/enrollment_fixture.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/user_list.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// A task of the tone spotter, "tones", with a user "ann" who has enrollments of the given IDs.
struct Enrollments {
  // Writes the enrollments straight into the user's array instead of adding recordings, so their
  // IDs are the given ones and adapt's own ID counter has no part in them. The checks are EXPECTs
  // because the ASSERT macros return from the function, which a constructor does not allow.
  explicit Enrollments(std::vector<uint32_t> ids = {}) {
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk);
    task = triggerTaskAt(*adapt, 0);
    EXPECT_EQ(Adapt_userAdd(adapt.get(), "tones", "ann"), kAdaptOk);
    TriggerUser& ann = user();
    resizeArray(ann.enrollments, ann.enrollmentCount, ids.size());
    for (size_t i = 0; i < ids.size(); ++i) fillEnrollment(ann.enrollments[i], ids[i]);
  }
  // The first slot, where the constructor's "ann" is. Tests fetch it afresh instead of keeping a
  // reference across library calls.
  TriggerUser& user() const { return task->users->slots[0]; }
  std::vector<uint32_t> ids() const {
    std::vector<uint32_t> list;
    for (const TriggerEnrollData& e : arrayOf(user().enrollments, user().enrollmentCount)) {
      list.push_back(e.enrollmentId);
    }
    return list;
  }

  // The order of these members matters: data is built from parts, and the constructor's body needs
  // both data and adapt. Destruction runs the other way, so adapt goes before the data that its
  // task was created from.
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data = parts.build();
  AdaptPtr adapt = newAdapt();
  TriggerTask* task = nullptr;
};

TEST(AdaptEnrollments, RemoveTakesOneEnrollmentByIdAndRefusesNegativeIdsBeforeAnyTrace) {
  Enrollments e({3, 4, 5});
  adaptObject* a = e.adapt.get();
  EXPECT_EQ(Adapt_enrollmentRemove(a, "tones", "ann", 4), kAdaptOk);
  EXPECT_THAT(e.ids(), ElementsAre(3, 5));
  // The same call again: a missing enrollment and a missing user have different codes.
  EXPECT_EQ(Adapt_enrollmentRemove(a, "tones", "ann", 4), kAdaptNoSuchEnrollment);
  EXPECT_EQ(Adapt_enrollmentRemove(a, "tones", "bob", 3), kAdaptNotFound);
  EXPECT_EQ(a->errorText(), "user not found");
  // With the verbosity up, a trace would be captured too. The exact comparison of the output below
  // thus shows that the ID is refused first.
  a->verbosity = 3;
  ConsoleCapture console;
  EXPECT_EQ(Adapt_enrollmentRemove(a, "tones", "ann", -1), kAdaptInvalidEnrollmentId);
  EXPECT_EQ(a->errorText(), "called Adapt_enrollmentRemove() with invalid enrollmentID");
  EXPECT_EQ(console.out, "Error: called Adapt_enrollmentRemove() with invalid enrollmentID\n");
  a->verbosity = 0;
  EXPECT_THAT(e.ids(), ElementsAre(3, 5));
}

// IDs start at 0, so 0 is an enrollment like any other; only negative IDs are refused, "all" among them.
TEST(AdaptEnrollments, RemoveTakesIdZeroAndRefusesEveryNegativeId) {
  // `left` is the list after the call, so each refused case also shows that nothing was removed.
  const struct {
    int32_t id;
    AdaptRC code;
    std::vector<uint32_t> left;
  } cases[] = {
      {0, kAdaptOk, {1, 2}},
      {2, kAdaptOk, {0, 1}},
      {3, kAdaptNoSuchEnrollment, {0, 1, 2}},
      {-1, kAdaptInvalidEnrollmentId, {0, 1, 2}},
      {kAllEnrollments, kAdaptInvalidEnrollmentId, {0, 1, 2}},
      {INT32_MIN, kAdaptInvalidEnrollmentId, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    // Each case gets a new fixture, since a removal would otherwise change what the next case
    // starts from.
    Enrollments e({0, 1, 2});
    EXPECT_EQ(Adapt_enrollmentRemove(e.adapt.get(), "tones", "ann", c.id), c.code) << c.id;
    EXPECT_EQ(e.ids(), c.left) << c.id;
  }
}

TEST(AdaptEnrollments, SavedEnrollmentsLoadWithNewIdsIntoATaskOfTheSameCrcOnly) {
  Enrollments e({3, 4});
  adaptObject* a = e.adapt.get();
  RecordPtr<SavedEnrollments> all;
  ASSERT_EQ(Adapt_enrollmentSaveIntoObject(a, "tones", "ann", kAllEnrollments, &all), kAdaptOk);
  ASSERT_EQ(all->count, 2);
  EXPECT_EQ(all->taskCrc, e.task->crc);
  RecordPtr<SavedEnrollments> one;
  ASSERT_EQ(Adapt_enrollmentSaveIntoObject(a, "tones", "ann", 4, &one), kAdaptOk);
  ASSERT_EQ(one->count, 1);
  // ID 4 is the user's second enrollment, hence index 1 there and index 0 in the saved set of one.
  EXPECT_TRUE(packedEqual(one->enrollments[0], e.user().enrollments[1]));

  Enrollments other;
  // Makes the new IDs predictable: the saved 3 and 4 become 20 and 21.
  other.adapt->nextEnrollmentId = 20;
  Vector<uint32_t> ids;
  uint32_t count = 0;
  ASSERT_EQ(Adapt_enrollmentLoad(other.adapt.get(), "tones", "ann", all.get(), &ids, &count), kAdaptOk);
  EXPECT_THAT(ids, ElementsAre(20, 21));
  EXPECT_EQ(count, 2u);
  EXPECT_THAT(other.ids(), ElementsAre(20, 21));
  // Only the ID may change on loading, so a copy of the source with the new ID must match the
  // loaded record.
  RecordPtr<TriggerEnrollData> renamed = cloneRecord(e.user().enrollments[0]);
  renamed->enrollmentId = 20;
  EXPECT_TRUE(packedEqual(other.user().enrollments[0], *renamed));

  // Flipping one bit makes the identifiers differ whatever the CRC is.
  all->taskCrc ^= 1;
  ConsoleCapture console;
  EXPECT_EQ(Adapt_enrollmentLoad(other.adapt.get(), "tones", "ann", all.get()), kAdaptForeignData);
  EXPECT_EQ(other.adapt->errorText(), "task identifiers don't match; can't load enrollments");
  EXPECT_EQ(console.out, std::to_string(all->taskCrc) + " vs " + std::to_string(other.task->crc) + "\n");
  EXPECT_EQ(other.user().enrollmentCount, 2u);

  // A failed save hands out nothing and keeps nothing.
  Adapt_errorSet(a, std::string(100, '-').c_str());
  CountingHeap heap;
  // `one` was filled by the earlier save, so finding it empty afterwards shows that a failed call
  // does not leave an old result behind.
  EXPECT_EQ(Adapt_enrollmentSaveIntoObject(a, "tones", "bob", kAllEnrollments, &one), kAdaptNotFound);
  EXPECT_FALSE(one);
}

TEST(AdaptEnrollments, SetsTakenToTheOlderLayoutAndBackLoseOnlyWhatItCannotHold) {
  Enrollments e({3, 4});
  adaptObject* a = e.adapt.get();
  RecordPtr<SavedEnrollments> saved;
  ASSERT_EQ(Adapt_enrollmentSaveIntoObject(a, "tones", "ann", kAllEnrollments, &saved), kAdaptOk);
  // Compared again after both conversions, to show that they leave their source as it was.
  const std::string before = packed(*saved);
  CountingHeap heap;
  RecordPtr<SavedEnrollments1> down = Adapt_enrollmentObjectConvert2to1(a, saved.get());
  ASSERT_TRUE(down);
  EXPECT_EQ(down->count, 2);
  EXPECT_EQ(down->taskCrc, saved->taskCrc);
  EXPECT_EQ(down->enrollments[1].stats[0].formerWord, 16000u);
  RecordPtr<SavedEnrollments> up = Adapt_enrollmentObjectConvert1to2(a, down.get());
  ASSERT_TRUE(up);
  EXPECT_EQ(packed(*saved), before);

  // Builds the expected result from the saved set by clearing what the older layout has no room
  // for: the audio and four single fields of the statistics.
  RecordPtr<SavedEnrollments> expected = cloneRecord(*saved);
  for (TriggerEnrollData& enrollment : std::span(expected->enrollments, expected->count)) {
    TriggerEnrollStats& s = enrollment.stats[0];
    resizeArray(s.audio, s.audioLength, 0);
    s.waveLength = s.speechBeginFrameOffset = s.reserved1 = s.reserved2 = 0;
  }
  EXPECT_EQ(packed(*up), packed(*expected));
  // release() gives up the ownership first, as the library's destroyer frees the record and the
  // pointer must not free it again.
  EXPECT_EQ(Adapt_enrollmentObjectDestroy(up.release()), kAdaptOk);
  EXPECT_EQ(Adapt_enrollmentObjectDestroy1(down.release()), kAdaptOk);
  EXPECT_EQ(Adapt_enrollmentObjectDestroy(expected.release()), kAdaptOk);
}

TEST(AdaptEnrollments, ConversionsOfEmptyNullAndBadSetsAndTheirDestroyers) {
  Enrollments e({3, 4});
  adaptObject* a = e.adapt.get();
  // A set of no enrollments is valid, unlike a null one: it converts to a record that keeps the
  // CRC 77 and has no array.
  const SavedEnrollments1 empty{0, 77, nullptr};
  const RecordPtr<SavedEnrollments> none = Adapt_enrollmentObjectConvert1to2(a, &empty);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(none->taskCrc, 77u);
  EXPECT_EQ(none->enrollments, nullptr);

  RecordPtr<SavedEnrollments> saved;
  ASSERT_EQ(Adapt_enrollmentSaveIntoObject(a, "tones", "ann", kAllEnrollments, &saved), kAdaptOk);
  // The second statistics entry is put on the last enrollment, so the first one gives the
  // conversion no reason to refuse.
  resizeArray(saved->enrollments[1].stats, saved->enrollments[1].statsCount, 2);
  // These 100 characters are more than the 39 of the message that the failing call sets, and they
  // are set before the heap counter starts.
  Adapt_errorSet(a, std::string(100, '-').c_str());
  {
    CountingHeap heap;
    EXPECT_FALSE(Adapt_enrollmentObjectConvert2to1(a, saved.get()));
  }
  EXPECT_EQ(a->errorText(), "Error: converting data, found stats > 1");
  EXPECT_FALSE(Adapt_enrollmentObjectConvert2to1(a, nullptr));
  EXPECT_EQ(a->errorText(), "Error: can't convert NULL enrollment object 2 -> 1");
  EXPECT_FALSE(Adapt_enrollmentObjectConvert1to2(a, nullptr));
  EXPECT_EQ(a->errorText(), "Error: can't convert NULL enrollment object 1 -> 2");
  // Without an adapt object there is no place for a text, so only the empty result can be checked.
  EXPECT_FALSE(Adapt_enrollmentObjectConvert1to2(nullptr, nullptr));

  const ConsoleCapture console;
  EXPECT_EQ(Adapt_enrollmentObjectDestroy(nullptr), kAdaptMissing);
  EXPECT_EQ(Adapt_enrollmentObjectDestroy1(nullptr), kAdaptMissing);
  // The destroyers take no adapt object, so their messages go to the console. They end without a
  // line break and therefore run together here.
  EXPECT_EQ(console.out,
            "called Adapt_enrollmentObjectDestroy() with NULL pointer(s)"
            "called Adapt_enrollmentObjectDestroy1() with NULL pointer(s)");
}

TEST(AdaptEnrollments, InfoListsTheUsersEnrollmentsAndCheckForceMarksThem) {
  Enrollments e({3, 4});
  adaptObject* a = e.adapt.get();
  Owned<EnrollmentInfoList> list;
  ASSERT_EQ(Adapt_enrollmentInfo(a, "tones", "ann", &list), kAdaptOk);
  ASSERT_EQ(list->entries.size(), 2u);
  EXPECT_EQ(list->entries[1].id, 4u);
  EXPECT_EQ(Adapt_enrollmentInfoDestroy(std::move(list)), kAdaptOk);

  EXPECT_EQ(Adapt_enrollmentCheckForce(a, "tones", "ann", nullptr), kAdaptOk);
  EXPECT_EQ(e.user().enrollments[0].stats[0].enrollFlags, kEnrollHadContext | 0x1);
  EXPECT_EQ(e.user().enrollments[1].stats[0].enrollFlags, kEnrollHadContext | 0x1);
  // An enrollment without statistics is an error, whereas "bob" below, who has no enrollments at
  // all, passes.
  resizeArray(e.user().enrollments[1].stats, e.user().enrollments[1].statsCount, 0);
  EXPECT_EQ(Adapt_enrollmentCheckForce(a, "tones", "ann", nullptr), kAdaptInternal);
  EXPECT_EQ(a->errorText(), "no stats data available for user");
  EXPECT_EQ(Adapt_userAdd(a, "tones", "bob"), kAdaptOk);
  EXPECT_EQ(Adapt_enrollmentCheckForce(a, "tones", "bob", nullptr), kAdaptOk);
  EXPECT_EQ(Adapt_enrollmentCheckDestroy(a, nullptr), kAdaptOk);
  EXPECT_EQ(Adapt_enrollmentCheckDestroy(a, makeOwned<EnrollmentCheckHolder>()), kAdaptOk);
}

TEST(AdaptEnrollments, NullArgumentsAreRefusedWithTheTextsOfTheirOperations) {
  Enrollments e({3});
  adaptObject* a = e.adapt.get();
  Owned<EnrollmentInfoList> list;
  RecordPtr<SavedEnrollments> saved;
  // The calls are wrapped in lambdas so that each runs inside the loop and its text is read before
  // the next one replaces it. Some texts name another operation than the function called:
  // Adapt_enrollmentInfo reports as Adapt_enrollmentList.
  const std::pair<std::function<AdaptRC()>, const char*> cases[] = {
      {[&] { return Adapt_enrollmentRemove(a, "tones", nullptr, 3); },
       "called Adapt_enrollmentRemove() with NULL pointer(s)"},
      {[&] { return Adapt_enrollmentInfo(a, nullptr, "ann", &list); },
       "called Adapt_enrollmentList() with NULL pointer(s)"},
      {[&] { return Adapt_enrollmentSaveIntoObject(a, "tones", "ann", 3, nullptr); },
       "called Adapt_userSaveIntoObject() with NULL pointer(s)"},
      {[&] { return Adapt_enrollmentLoad(a, "tones", "ann", nullptr); },
       "called Adapt_userLoad() with NULL pointer(s)"},
      {[&] { return Adapt_enrollmentCheckForce(a, "tones", nullptr, nullptr); },
       "called Adapt_enrollmentCheckForce() with NULL pointer(s)"},
  };
  for (const auto& [call, text] : cases) {
    EXPECT_EQ(call(), kAdaptMissing) << text;
    EXPECT_EQ(a->errorText(), text);
  }
  EXPECT_EQ(Adapt_enrollmentRemove(a, "elsewhere", "ann", 3), kAdaptNotFound);
}

}  // namespace
}  // namespace vrn::test
