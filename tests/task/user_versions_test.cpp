/*
 * Builds a layout-1 user in memory and takes it through five conversion steps, each of which
 * borrows a record of one layout and answers an owned record of the next, or null with a text in
 * the adapt object. A test uses one adapt object throughout, so an expected text belongs to the
 * latest report, not to the first. Refusals are provoked by editing counts or pointers directly,
 * and a false count has to be put back before its record is cleared. Whole sets of users go
 * through the same steps, and the destroyers are checked for what they free, clear and answer.
 */
#include "task/trigger/user_versions.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>
#include <vector>

#include "speech/search_model.h"
#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "support/failures.h"
#include "support/tone_spotter.h"
#include "task/data/enrollment_records.h"
#include "task/data/record_copies.h"
#include "task/data/search_versions.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_failure.h"
#include "task/trigger/saved_users.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// Both references are updated by allocateArray, so the array must be free to replace. The record
// is taken by value: its contents move into the single slot and the emptied holder goes away on
// return.
template <typename Element>
void setOne(Element*& array, uint16_t& count, RecordPtr<Element> record) {
  moveRecord(allocateArray(array, count, 1).front(), std::move(record));
}

// A layout-1 user with one of each model part, one added pronunciation and one enrollment with statistics.
struct LegacyUser {
  LegacyUser() {
    TriggerUser1& u = user;
    u.used = kUserActive;
    setText(u.name, u.nameLength, "alice");
    u.background = 3;
    u.taskCrc = 0x1234ABCD;

    TriggerEnrollData1& enrollment = allocateArray(u.enrollments, u.enrollmentCount, 1).front();
    enrollment.enrollmentId = 7;
    enrollment.origin = kEnrollmentAdded;
    const int16_t frames[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const int16_t* rows[2] = {frames[0], frames[1]};
    const uint16_t energies[2] = {100, 200};
    EXPECT_EQ(copyFeatsIntoStruct(adapt.get(), 2, 3, 0, 2, rows, energies, nullptr, nullptr,
                                  allocateArray(enrollment.feats, enrollment.featCount, 1).front()),
              kAdaptOk);
    TriggerEnrollStats1& stats = allocateArray(enrollment.stats, enrollment.statsCount, 1).front();
    // This assigns the whole struct, pointers included, so it has to come before the texts and the
    // segment are attached. The numbers go by position; nearly all differ, so that a value landing
    // in the wrong field shows up after the lift.
    stats = {-5, 2, 9, 1000, 14, 777, 3, 4, 5, 6, 7, 8, 9, 10};
    setText(stats.pronunciation, stats.pronunciationLength, "t o n");
    setText(stats.bestPronunciation, stats.bestPronunciationLength, "t o");
    AdaptSeg& seg = allocateArray(stats.phoneSeg, stats.phoneSegCount, 1).front();
    // The count goes first: allocateArrays is given only the segment, so it has to take the
    // lengths of end and score from it.
    seg.count = 1;
    EXPECT_TRUE(allocateArrays(seg).ok());
    seg.end[0] = 2;
    seg.score[0] = -64;
    stats.enrollFlags = kEnrollHadContext;

    allocateArray(u.acousticModels, u.acousticModelCount, 1);
    setOne(u.nnsv, u.nnsvCount, toneNet());
    // Layout 1 holds the older form of a search, so the one built by toneSearch is turned back
    // before it is stored. The fixture keeps its own search.
    setOne(u.searches, u.searchCount, revertSearchfC16(search.get()));
    setOne(u.names, u.namesCount, toneNames());
    setArray(u.classSamples, u.classCount, std::vector<uint32_t>{5, 6});
    // The user has one count for both class arrays, and setArray wants one for each call, so the
    // second goes to a local that is dropped. Both lists must therefore have the same length, here
    // 2.
    uint16_t categoryCount = 0;
    setArray(u.classCategories, categoryCount, std::vector<uint16_t>{1, 2});
    CharString& pronunciation = allocateArray(u.addPron, u.addPronCount, 1).front();
    setText(pronunciation.text, pronunciation.length, "t o n");
  }
  // The user is a plain struct that does not free its arrays itself. A test that raises a count in
  // it must restore the true one before this runs.
  ~LegacyUser() { clearRecord(user); }

  // Members are initialized in this order before the constructor body runs: the body needs adapt
  // and search, and search is built from names, so names must stay ahead of it.
  AdaptPtr adapt = newAdapt();
  RecordPtr<Names> names = toneNames();
  RecordPtr<searchfC> search = toneSearch(*names);
  TriggerUser1 user{};
};

// Gives the error text room for any message, so that recording one allocates nothing while a heap counts.
void makeRoomForMessages(adaptObject* adapt) { Adapt_errorSet(adapt, std::string(200, '-').c_str()); }

// A null from one step passes down the chain, so the last answer is null if any step failed. The
// intermediate records are freed on return; the result must own all its parts and share none with
// them.
RecordPtr<TriggerUser> liftToCurrent(adaptObject* adapt, const TriggerUser1& user) {
  const RecordPtr<TriggerUser2> u2 = triggerUserConvert1to2(adapt, &user);
  const RecordPtr<TriggerUser3> u3 = u2 ? triggerUserConvert2to3(adapt, u2.get()) : nullptr;
  const RecordPtr<TriggerUser4> u4 = u3 ? triggerUserConvert3to4(adapt, u3.get()) : nullptr;
  const RecordPtr<TriggerUser5> u5 = u4 ? triggerUserConvert4to5(adapt, u4.get()) : nullptr;
  return u5 ? triggerUserConvert5to6(adapt, u5.get()) : nullptr;
}

TEST(UserVersions, LayoutOneUserReachesTheCurrentLayoutWithEveryPartCopied) {
  LegacyUser legacy;
  // Taken before the heap starts counting and compared after the lifted user is gone, which shows
  // that neither the lift nor the destroyer touched the input.
  const RecordPtr<TriggerUser1> before = cloneRecord(legacy.user);
  CountingHeap heap;
  {
    RecordPtr<TriggerUser> user = liftToCurrent(legacy.adapt.get(), legacy.user);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->used, kUserActive);
    EXPECT_EQ(textOf(user->name, user->nameLength), "alice");
    EXPECT_EQ(user->background, 3);
    EXPECT_EQ(user->taskCrc, 0x1234ABCDu);

    ASSERT_EQ(user->enrollmentCount, 1u);
    const TriggerEnrollData& enrollment = user->enrollments[0];
    EXPECT_EQ(enrollment.enrollmentId, 7u);
    EXPECT_EQ(enrollment.origin, kEnrollmentAdded);
    ASSERT_EQ(enrollment.featCount, 1u);
    EXPECT_TRUE(packedEqual(enrollment.feats[0], legacy.user.enrollments[0].feats[0]));
    ASSERT_EQ(enrollment.statsCount, 1);
    const TriggerEnrollStats& stats = enrollment.stats[0];
    // The first five values arrive in their order. The 777 that stood sixth in layout 1 reaches
    // none of the fields checked here, and waveLength, audioLength and speechBeginFrameOffset come
    // out as 0.
    EXPECT_THAT((std::vector<int64_t>{stats.totalScore, stats.durScore, stats.score, stats.time, stats.checksum,
                                      stats.waveLength, stats.audioLength, stats.speechBeginFrameOffset}),
                ElementsAre(-5, 2, 9, 1000, 14, 0, 0, 0));
    EXPECT_THAT((std::vector<uint32_t>{stats.speechBeginFramePhn, stats.speechEndFramePhn, stats.speechEndFrameOffset,
                                       stats.speechBeginFrameEnrgy, stats.speechEndFrameEnrgy, stats.clipPercent,
                                       stats.clipMsec, stats.clipFrames}),
                ElementsAre(3, 4, 5, 6, 7, 8, 9, 10));
    EXPECT_EQ(textOf(stats.pronunciation, stats.pronunciationLength), "t o n");
    EXPECT_EQ(textOf(stats.bestPronunciation, stats.bestPronunciationLength), "t o");
    ASSERT_EQ(stats.phoneSegCount, 1u);
    EXPECT_TRUE(packedEqual(stats.phoneSeg[0], legacy.user.enrollments[0].stats[0].phoneSeg[0]));
    EXPECT_EQ(stats.enrollFlags, kEnrollHadContext);

    EXPECT_EQ(user->acousticModelCount, 1);
    ASSERT_EQ(user->nnsvCount, 1);
    EXPECT_TRUE(packedEqual(user->nnsv[0], legacy.user.nnsv[0]));
    EXPECT_EQ(user->discrCount, 0);
    ASSERT_EQ(user->searchCount, 1);
    // The search is the one part that changes form on the way, so it is compared with a direct
    // conversion of the input's search instead of with the input itself.
    const RecordPtr<searchfC> expected = convertSearchfC15(legacy.user.searches[0]);
    EXPECT_TRUE(packedEqual(user->searches[0], *expected));
    ASSERT_EQ(user->namesCount, 1);
    EXPECT_TRUE(packedEqual(user->names[0], *legacy.names));
    ASSERT_EQ(user->classCount, 2);
    EXPECT_THAT(std::vector(user->classSamples, user->classSamples + 2), ElementsAre(5, 6));
    EXPECT_THAT(std::vector(user->classCategories, user->classCategories + 2), ElementsAre(1, 2));
    ASSERT_EQ(user->addPronCount, 1);
    EXPECT_EQ(textOf(user->addPron[0].text, user->addPron[0].length), "t o n");
    EXPECT_EQ(user->segSearchCount, 0);
    EXPECT_EQ(user->pcaUserCount, 0);
    // Only the contents are freed by this call. The record stays with its RecordPtr, hence get()
    // and not release(), and is left empty for it.
    EXPECT_EQ(triggerUserDestroy(legacy.adapt.get(), user.get()), kAdaptOk);
  }
  EXPECT_TRUE(packedEqual(*before, legacy.user));
}

TEST(UserVersions, EarlyStepsRefuseWhatTheyCannotCarryAndLeakNothing) {
  LegacyUser legacy;
  adaptObject* adapt = legacy.adapt.get();
  RecordPtr<TriggerUser2> user = triggerUserConvert1to2(adapt, &legacy.user);
  ASSERT_TRUE(user);
  struct Case {
    const char* text;
    std::function<void(TriggerUser2&)> change;
  };
  // The texts say "> 0", but for nnsv, searches, names and pronunciations the limit is one: the
  // fixture's count of 1 converts and 2 is refused. For segSearch a count of 1 is already too
  // many. The null cases leave the count at 1 and take away only the array.
  const Case cases[] = {
      {"Error: converting user 2 to 3, numNnsv > 0", [](TriggerUser2& u) { u.nnsvCount = 2; }},
      {"Error: converting user 2 to 3, nnsv == NULL", [](TriggerUser2& u) { u.nnsv = nullptr; }},
      {"Error: converting user 2 to 3, numSearchfC > 0", [](TriggerUser2& u) { u.searchCount = 2; }},
      {"Error: converting user 2 to 3, search == NULL", [](TriggerUser2& u) { u.searches = nullptr; }},
      {"Error: converting user 2 to 3, numNames > 0", [](TriggerUser2& u) { u.namesCount = 2; }},
      {"Error: converting user 2 to 3, names == NULL", [](TriggerUser2& u) { u.names = nullptr; }},
      {"Error: converting user 2 to 3, numAddPron > 0", [](TriggerUser2& u) { u.addPronCount = 2; }},
      {"Error: converting user 2 to 3, segSearch > 0", [](TriggerUser2& u) { u.segSearchCount = 1; }},
  };
  makeRoomForMessages(adapt);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // These are shallow copies that share the arrays of user. The change alters a count or a
    // pointer in the copy alone, and the copy is never cleared, so the arrays are still freed just
    // once.
    const TriggerUser2 kept = *user;
    TriggerUser2 changed = kept;
    c.change(changed);
    {
      CountingHeap heap;
      EXPECT_FALSE(triggerUserConvert2to3(adapt, &changed));
    }
    EXPECT_EQ(adapt->errorText(), c.text);
  }
  // The step from layout 1 gives its own texts.
  legacy.user.namesCount = 2;
  // The count is now false in the fixture itself, with only one entry behind it, so the step must
  // refuse before it copies a second.
  EXPECT_FALSE(triggerUserConvert1to2(adapt, &legacy.user));
  EXPECT_EQ(adapt->errorText(), "Error: converting user 1 to 2, numNames > 0");
  legacy.user.namesCount = 1;

  legacy.user.enrollments[0].statsCount = 2;
  // The limit of one also holds for the statistics inside an enrollment, and its text names no
  // step.
  EXPECT_FALSE(triggerUserConvert1to2(adapt, &legacy.user));
  EXPECT_EQ(adapt->errorText(), "Error: converting data, found stats > 1");
  legacy.user.enrollments[0].statsCount = 1;
}

TEST(UserVersions, LaterStepsConvertTheSearchAndDropThePcaSpeaker) {
  LegacyUser legacy;
  adaptObject* adapt = legacy.adapt.get();
  const RecordPtr<TriggerUser2> u2 = triggerUserConvert1to2(adapt, &legacy.user);
  RecordPtr<TriggerUser3> u3 = triggerUserConvert2to3(adapt, u2.get());
  ASSERT_TRUE(u3);

  // Here the second entry really exists, so the refusal rests on the count alone and not on a
  // missing record.
  resizeArray(u3->searches, u3->searchCount, 2);
  makeRoomForMessages(adapt);
  {
    CountingHeap heap;
    EXPECT_FALSE(triggerUserConvert3to4(adapt, u3.get()));
  }
  EXPECT_EQ(adapt->errorText(), "Error: converting user 3 to 4, numSearchfC > 0");
  resizeArray(u3->searches, u3->searchCount, 1);

  // The same input is used again after the refusal, so a failed step must leave it whole.
  const RecordPtr<TriggerUser4> u4 = triggerUserConvert3to4(adapt, u3.get());
  ASSERT_TRUE(u4);
  ASSERT_EQ(u4->searchCount, 1);
  EXPECT_TRUE(packedEqual(u4->searches[0], *convertSearchfC15(u3->searches[0])));
  EXPECT_EQ(u3->searchCount, 1);  // The input keeps its own search.
  RecordPtr<TriggerUser5> u5 = triggerUserConvert4to5(adapt, u4.get());
  ASSERT_TRUE(u5);
  EXPECT_EQ(u5->pcaSpeakerCount, 0);

  u5->pcaSpeakerCount = 1;
  // Empties the text left by the refusal above, so that the one expected below can only come from
  // the next step.
  Adapt_errorSet(adapt, "");
  // Unlike the limits of the earlier steps, this one does not stop the lift: the text is recorded,
  // yet a user comes back with its name and enrollments and without the speaker.
  RecordPtr<TriggerUser> u6 = triggerUserConvert5to6(adapt, u5.get());
  // No record stands behind the count of 1, so it goes back to 0 before u5 is freed, and ahead of
  // the assertion, which can leave the test early.
  u5->pcaSpeakerCount = 0;
  ASSERT_TRUE(u6);
  EXPECT_EQ(adapt->errorText(), "Error: can't convert PCA speaker object 1 to 2");
  EXPECT_EQ(u6->pcaUserCount, 0);
  EXPECT_EQ(textOf(u6->name, u6->nameLength), "alice");
  EXPECT_EQ(u6->enrollmentCount, 1u);
}

// The lift itself answers its failure and reports nothing; the forms that answer null report it, as one line.
TEST(UserVersions, ALiftAnswersItsFailureAndTheNamedFormReportsIt) {
  LegacyUser legacy;
  adaptObject* adapt = legacy.adapt.get();
  makeRoomForMessages(adapt);
  adapt->verbosity = 1;  // Failures are printed as they are reported.
  legacy.user.namesCount = 2;
  ConsoleCapture captured;
  // The text is still the 200 dashes set above, which serve as a marker: anything recorded by
  // liftUser would replace them.
  const std::string before(adapt->errorText());
  EXPECT_TRUE(failsAs(liftUser(adapt, legacy.user),
                      adaptFailure(kAdaptInternal, "Error: converting user 1 to 2, numNames > 0")));
  EXPECT_EQ(captured.out, "");
  EXPECT_EQ(adapt->errorText(), before);

  SavedUsers1 saved{};
  saved.users = &legacy.user;
  saved.count = 1;
  EXPECT_TRUE(
      failsAs(liftUsers(adapt, saved), adaptFailure(kAdaptInternal, "Error: converting user 1 to 2, numNames > 0")));
  EXPECT_EQ(captured.out, "");
  EXPECT_FALSE(Adapt_userObjectConvert1to2(adapt, &saved));
  // The printed line has "Error: " twice because the text begins with it already and the printing
  // puts another in front; the stored text has it once.
  EXPECT_EQ(captured.out, "Error: Error: converting user 1 to 2, numNames > 0\n");
  EXPECT_EQ(adapt->errorText(), "Error: converting user 1 to 2, numNames > 0");
  saved.users = nullptr;  // The set borrows the user.
  saved.count = 0;
  legacy.user.namesCount = 1;
}

TEST(UserVersions, NullUsersAreRefusedWithTheirStep) {
  const AdaptPtr adapt = newAdapt();
  adaptObject* a = adapt.get();
  // Negating the answers turns five different record types into a bool, so that they fit one
  // table. True means that the step answered null.
  const std::pair<std::function<bool()>, const char*> cases[] = {
      {[a] { return !triggerUserConvert1to2(a, nullptr); }, "Error: can't convert NULL user from 1 to 2"},
      {[a] { return !triggerUserConvert2to3(a, nullptr); }, "Error: can't convert NULL user from 2 to 3"},
      {[a] { return !triggerUserConvert3to4(a, nullptr); }, "Error: can't convert NULL user from 3 to 4"},
      {[a] { return !triggerUserConvert4to5(a, nullptr); }, "Error: can't convert NULL user from 4 to 5"},
      {[a] { return !triggerUserConvert5to6(a, nullptr); }, "Error: can't convert NULL user from 5 to 6"},
  };
  for (const auto& [convert, text] : cases) {
    EXPECT_TRUE(convert());
    EXPECT_EQ(adapt->errorText(), text);
  }
}

// A user that cannot be copied names its layout: in the adapt object's text, or on standard output without one.
TEST(UserVersions, AUserThatCannotBeCopiedIsReportedWithItsLayout) {
  const AdaptPtr adapt = newAdapt();
  TriggerUser3 u3{};
  TriggerUser4 u4{};
  TriggerUser5 u5{};
  // The enrollments pointers are still null, so a copy that trusts the count has nothing to read
  // and must fail.
  u3.enrollmentCount = u4.enrollmentCount = u5.enrollmentCount = 1;  // A count without its records.
  const std::pair<std::function<bool(adaptObject*)>, std::string> cases[] = {
      {[&](adaptObject* a) { return !triggerUserConvert3to4(a, &u3); }, "Error: can't clone user object 3"},
      {[&](adaptObject* a) { return !triggerUserConvert4to5(a, &u4); }, "Error: can't clone user object 4"},
      {[&](adaptObject* a) { return !triggerUserConvert5to6(a, &u5); }, "Error: can't clone user object 5"},
  };
  for (const auto& [convert, text] : cases) {
    EXPECT_TRUE(convert(adapt.get()));
    EXPECT_EQ(adapt->errorText(), text);
    // Made anew in each round and after the call with an adapt object, so it holds only what the
    // call without one prints. That line is the bare text, with no second "Error: " in front.
    ConsoleCapture captured;
    EXPECT_TRUE(convert(nullptr));
    EXPECT_EQ(captured.out, text + "\n");
  }
  u3.enrollmentCount = u4.enrollmentCount = u5.enrollmentCount = 0;
}

TEST(UserVersions, DestroyersFreeAndClearEverything) {
  LegacyUser legacy;
  adaptObject* adapt = legacy.adapt.get();
  const RecordPtr<TriggerUser2> u2 = triggerUserConvert1to2(adapt, &legacy.user);
  RecordPtr<TriggerUser3> u3 = triggerUserConvert2to3(adapt, u2.get());
  RecordPtr<TriggerUser4> u4 = triggerUserConvert3to4(adapt, u3.get());
  RecordPtr<TriggerUser5> u5 = triggerUserConvert4to5(adapt, u4.get());
  RecordPtr<TriggerUser> u6 = triggerUserConvert5to6(adapt, u5.get());
  ASSERT_TRUE(u6);

  EXPECT_EQ(triggerUser2ModelDestroy(nullptr, u2.get()), kAdaptMissing);
  EXPECT_EQ(u2->nnsvCount, 1);  // Nothing is freed without an adapt object.
  EXPECT_EQ(triggerUser3ModelDestroy(adapt, u3.get()), kAdaptOk);
  // The counts cannot be negative, so a sum of 0 means that each of them is 0. The name and the
  // enrollments are no model parts and stay.
  EXPECT_EQ(u3->nnsvCount + u3->searchCount + u3->namesCount + u3->classCount + u3->acousticModelCount, 0);
  EXPECT_EQ(textOf(u3->name, u3->nameLength), "alice");
  EXPECT_EQ(u3->enrollmentCount, 1u);

  makeRoomForMessages(adapt);
  {
    CountingHeap heap;
    // Unlike the model destroyer above, this one empties the record even without an adapt object:
    // the answer is kAdaptMissing, yet u2 is compared with an empty user below.
    EXPECT_EQ(triggerUser2Destroy(nullptr, u2.get()), kAdaptMissing);
    // The models of u3 are gone already, so a full destroy must cope with parts that were freed
    // and cleared before.
    EXPECT_EQ(triggerUser3Destroy(adapt, u3.get()), kAdaptOk);
    EXPECT_EQ(triggerUser4Destroy(adapt, u4.get()), kAdaptOk);
    EXPECT_EQ(triggerUser5Destroy(adapt, u5.get()), kAdaptOk);
    // A count without entries: the destroyer records a text about it but still answers kAdaptOk
    // and clears the whole user.
    u6->segSearchCount = 1;
    EXPECT_EQ(triggerUserDestroy(adapt, u6.get()), kAdaptOk);
  }
  EXPECT_EQ(adapt->errorText(), "Error: segSearch not NULL but not yet implemented");
  EXPECT_TRUE(packedEqual(*u2, TriggerUser2{}));
  EXPECT_TRUE(packedEqual(*u6, TriggerUser{}));
  EXPECT_EQ(triggerUserDestroy(adapt, nullptr), kAdaptMissing);
}

TEST(SavedUserVersions, ASetIsLiftedUserByUserAndItsInputStays) {
  LegacyUser legacy;
  adaptObject* adapt = legacy.adapt.get();
  SavedUsers1 saved{};
  // The array of two is allocated while the arguments are evaluated, so the next statement can
  // fill its second entry. Both entries are copies with arrays of their own, since saved and the
  // fixture are cleared separately.
  ASSERT_TRUE(
      copyInto(containerType<TriggerUser1>(), &allocateArray(saved.users, saved.count, 2)[0], &legacy.user).ok());
  ASSERT_TRUE(copyInto(containerType<TriggerUser1>(), &saved.users[1], &legacy.user).ok());
  // Sets the second user apart from the first, so that a swapped or repeated entry would be
  // noticed after the lift.
  saved.users[1].taskCrc = 99;
  const RecordPtr<SavedUsers1> before = cloneRecord(saved);

  const RecordPtr<SavedUsers2> s2 = Adapt_userObjectConvert1to2(adapt, &saved);
  const RecordPtr<SavedUsers3> s3 = s2 ? Adapt_userObjectConvert2to3(adapt, s2.get()) : nullptr;
  const RecordPtr<SavedUsers4> s4 = s3 ? Adapt_userObjectConvert3to4(adapt, s3.get()) : nullptr;
  const RecordPtr<SavedUsers5> s5 = s4 ? Adapt_userObjectConvert4to5(adapt, s4.get()) : nullptr;
  RecordPtr<SavedUsers> s6 = s5 ? Adapt_userObjectConvert5to6(adapt, s5.get()) : nullptr;
  ASSERT_TRUE(s6);
  ASSERT_EQ(s6->count, 2);
  const RecordPtr<TriggerUser> direct = liftToCurrent(adapt, legacy.user);
  EXPECT_TRUE(packedEqual(s6->users[0], *direct));
  EXPECT_EQ(s6->users[1].taskCrc, 99u);
  EXPECT_TRUE(packedEqual(*before, saved));
  // This destroyer frees the set as well as its contents, so the RecordPtr has to give it up with
  // release().
  EXPECT_EQ(Adapt_userObjectDestroy(s6.release()), kAdaptOk);

  // One user that cannot be lifted fails the whole set, and nothing of it stays.
  saved.users[1].segSearchCount = 1;
  makeRoomForMessages(adapt);
  {
    CountingHeap heap;
    // The bad user is the second one; the first may have been lifted by then, and that copy must
    // be freed too.
    EXPECT_FALSE(Adapt_userObjectConvert1to2(adapt, &saved));
  }
  EXPECT_EQ(adapt->errorText(), "Error: converting user 1 to 2, segSearch > 0");
  saved.users[1].segSearchCount = 0;
  // The destroyer needs a set that it can free, so it gets a released clone. The local saved is no
  // heap record, and only its contents are cleared.
  EXPECT_EQ(Adapt_userObjectDestroy1(cloneRecord(saved).release()), kAdaptOk);
  clearRecord(saved);

  // A set without users is no failure: the answer is a set of its own with count 0 and a null
  // array, not a null set.
  const SavedUsers3 empty{};
  const RecordPtr<SavedUsers4> none = Adapt_userObjectConvert3to4(adapt, &empty);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->count, 0);
  EXPECT_EQ(none->users, nullptr);
}

TEST(SavedUserVersions, NullSetsAreRefused) {
  const AdaptPtr adapt = newAdapt();
  EXPECT_FALSE(Adapt_userObjectConvert4to5(adapt.get(), nullptr));
  EXPECT_EQ(adapt->errorText(), "Error: can't convert user object 4 -> 5");
  const ConsoleCapture console;
  // The set destroyers take no adapt object, so their complaint goes to standard output. It ends
  // without a newline, which is why the two texts run together below.
  EXPECT_EQ(Adapt_userObjectDestroy(nullptr), kAdaptMissing);
  EXPECT_EQ(Adapt_userObjectDestroy3(nullptr), kAdaptMissing);
  EXPECT_EQ(
      console.out,
      "called Adapt_userObjectDestroy() with NULL pointer(s)called Adapt_userObjectDestroy3() with NULL pointer(s)");
}

}  // namespace
}  // namespace vrn::test
