/*
 * Drives the adapt object's user operations (add, rename, destroy, forget, remember, list, save
 * and load) through the Adapt_user... calls and then looks into the task's user list to see what
 * they left there. Users builds an adapt object with one task called "tones", and the tests reach
 * its slots through list() and its public listing through info(). Several tests write to slots
 * directly, since enrollments, background users and doubled names are states that the calls used
 * here do not produce. Results are judged by return code, error text, console trace and, for saved
 * users, packed bytes.
 */
#include "task/trigger/adapt_users.h"

#include <gmock/gmock.h>

#include <functional>
#include <string>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "task/data/record_copies.h"
#include "task/tone_task.h"
#include "task/trigger/saved_users.h"
#include "task/trigger/user_list.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// A task of the tone spotter, "tones", in an adapt object of its own.
struct Users {
  // The default member initializers have run by now, in the order the members are declared: parts,
  // then data built from parts, then the adapt object. The new task is the first of the adapt
  // object, hence index 0.
  Users() {
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk);
    task = triggerTaskAt(*adapt, 0);
  }
  // Reads through task->users on each call, so it must not be used while a test has moved the list
  // out of the task.
  TriggerUserList& list() const { return *task->users; }

  // What one Adapt_userInfo call gave back. names and enrollments run in parallel: the entry at a
  // position in one belongs to the same user as that position in the other.
  struct Listing {
    AdaptRC code;
    uint16_t count;
    std::vector<std::string> names;
    std::vector<uint16_t> enrollments;
  };
  Listing info() const {
    Listing listing{};
    Vector<String> names;
    Vector<uint16_t> counts;
    // The return code is kept instead of checked here, so each test decides what to expect of it.
    listing.code = Adapt_userInfo(adapt.get(), "tones", &listing.count, &names, &counts);
    listing.names.assign(names.begin(), names.end());
    listing.enrollments.assign(counts.begin(), counts.end());
    return listing;
  }

  // The order of these members matters: data is built from parts, and destruction runs in reverse,
  // so the adapt object goes before the data its task was created from.
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data = parts.build();
  AdaptPtr adapt = newAdapt();
  TriggerTask* task = nullptr;
};

void giveEnrollments(TriggerUser& user, uint32_t count) {
  // Gives the user enrollments that carry nothing but an id, 100, 101 and so on, which is enough
  // for a listing that reports how many there are.
  resizeArray(user.enrollments, user.enrollmentCount, count);
  for (uint32_t i = 0; i < count; ++i) user.enrollments[i].enrollmentId = 100 + i;
}

TEST(AdaptUsers, ForgottenAndBackgroundUsersAreNotListedAndRememberBringsOneBack) {
  Users u;
  adaptObject* a = u.adapt.get();
  // Users fill the slots in the order they are added: ann is slot 0, bob slot 1 and cy slot 2. The
  // slot numbers below rely on this.
  for (const char* name : {"ann", "bob", "cy"}) EXPECT_EQ(Adapt_userAdd(a, "tones", name), kAdaptOk);
  giveEnrollments(u.list().slots[1], 3);
  // cy stays in slot 2 but is left out of the listing, so the count below is 2 although three
  // users were added.
  u.list().slots[2].background = 1;
  EXPECT_EQ(Adapt_userAdd(a, "tones", "ann"), kAdaptExists);

  Users::Listing listing = u.info();
  EXPECT_EQ(listing.code, kAdaptOk);
  EXPECT_EQ(listing.count, 2);
  EXPECT_THAT(listing.names, ElementsAre("ann", "bob"));
  EXPECT_THAT(listing.enrollments, ElementsAre(0, 3));

  EXPECT_EQ(Adapt_userForget(a, "tones", "bob"), kAdaptOk);
  // Forgetting marks the slot and leaves the user in it. That is why bob can come back below in
  // the same place and with his three enrollments.
  EXPECT_EQ(u.list().slots[1].used, kUserForgotten);
  EXPECT_THAT(u.info().names, ElementsAre("ann"));
  EXPECT_EQ(Adapt_userRemember(a, "tones", "bob"), kAdaptOk);
  EXPECT_EQ(u.list().slots[1].used, triggerUserActiveValue(u.task));
  listing = u.info();
  EXPECT_THAT(listing.names, ElementsAre("ann", "bob"));
  EXPECT_THAT(listing.enrollments, ElementsAre(0, 3));

  // An unknown user and an unknown task give different codes: "dan" in a task that exists is
  // kAdaptUnknownUser, while the task name "other" is kAdaptNotFound.
  EXPECT_EQ(Adapt_userForget(a, "tones", "dan"), kAdaptUnknownUser);
  EXPECT_EQ(a->errorText(), "user not found");
  EXPECT_EQ(Adapt_userRemember(a, "tones", "dan"), kAdaptUnknownUser);
  EXPECT_EQ(Adapt_userForget(a, "other", "ann"), kAdaptNotFound);
}

TEST(AdaptUsers, ForgetMarksEverySlotOfTheName) {
  Users u;
  adaptObject* a = u.adapt.get();
  EXPECT_EQ(Adapt_userAdd(a, "tones", "ann"), kAdaptOk);
  EXPECT_EQ(Adapt_userAdd(a, "tones", "bob"), kAdaptOk);
  // Names are unique through the operations; a loaded list can still hold one twice.
  setText(u.list().slots[1].name, u.list().slots[1].nameLength, "ann");
  // Both slots now read "ann". Had the search stopped at the first match, slot 1 would stay active
  // and the count below would be 1 instead of 0.
  EXPECT_EQ(Adapt_userForget(a, "tones", "ann"), kAdaptOk);
  EXPECT_EQ(u.list().slots[0].used, kUserForgotten);
  EXPECT_EQ(u.list().slots[1].used, kUserForgotten);
  EXPECT_EQ(u.info().count, 0);
}

TEST(AdaptUsers, RenameAndDestroyWorkOnTheNamedUsers) {
  Users u;
  adaptObject* a = u.adapt.get();
  for (const char* name : {"ann", "bob", "cy"}) EXPECT_EQ(Adapt_userAdd(a, "tones", name), kAdaptOk);
  // A renamed user keeps the place in the list: bea stands where bob stood, between ann and cy. A
  // new name that another user already has is refused, and the listing after it shows that bea
  // kept her name.
  EXPECT_EQ(Adapt_userRename(a, "tones", "bob", "bea"), kAdaptOk);
  EXPECT_EQ(Adapt_userRename(a, "tones", "bea", "ann"), kAdaptExists);
  EXPECT_EQ(Adapt_userRename(a, "tones", "zed", "zoe"), kAdaptUnknownUser);
  EXPECT_THAT(u.info().names, ElementsAre("ann", "bea", "cy"));

  // Destroying takes the user out of the list, unlike forgetting, so a second attempt no longer
  // finds ann. The code for that is kAdaptNotFound, not the kAdaptUnknownUser that rename and
  // forget give.
  EXPECT_EQ(Adapt_userDestroy(a, "tones", "ann"), kAdaptOk);
  EXPECT_THAT(u.info().names, ElementsAre("bea", "cy"));
  EXPECT_EQ(Adapt_userDestroy(a, "tones", "ann"), kAdaptNotFound);
  EXPECT_EQ(a->errorText(), "user not found");
  // A null user name stands for the whole list here and is no missing argument. Afterwards the
  // slot array itself is gone, not just empty.
  EXPECT_EQ(Adapt_userDestroy(a, "tones", nullptr), kAdaptOk);
  EXPECT_EQ(u.info().count, 0);
  EXPECT_EQ(u.list().numValidUser, 0u);
  EXPECT_EQ(u.list().slots, nullptr);
}

TEST(AdaptUsers, TracesNameTheUserAndTaskAndAFailedAddTracesNoAddedUser) {
  Users u;
  adaptObject* a = u.adapt.get();
  a->verbosity = 3;
  ConsoleCapture console;
  EXPECT_EQ(Adapt_userAdd(a, "tones", "ann"), kAdaptOk);
  EXPECT_THAT(console.out, HasSubstr("Adding user 'ann' to task 'tones'\n"));
  // The trace ends with an address that differs from run to run, so the text is matched up to that
  // point.
  EXPECT_THAT(console.out, HasSubstr("\tAdded user 'ann' to userList[0] with pointer "));
  console.clear();
  EXPECT_EQ(Adapt_userAdd(a, "tones", "ann"), kAdaptExists);
  // The opening line is traced before the duplicate is found, so it appears for a refused add too.
  // The "Added user" line must wait for success.
  EXPECT_THAT(console.out, HasSubstr("Adding user 'ann' to task 'tones'\n"));
  EXPECT_THAT(console.out, testing::Not(HasSubstr("Added user")));
  console.clear();
  Adapt_userDestroy(a, "tones", nullptr);
  EXPECT_THAT(console.out, HasSubstr("Removing all users from task 'tones'\n"));
  // console is destroyed before u, so the verbosity goes back to 0 while the capture still stands
  // and the adapt object's teardown does not run at trace level.
  a->verbosity = 0;
}

TEST(AdaptUsers, NullArgumentsAreRefusedWithTheOperationsName) {
  Users u;
  adaptObject* a = u.adapt.get();
  uint16_t count = 0;
  Vector<String> names;
  Vector<uint16_t> counts;
  RecordPtr<SavedUsers> saved;
  // Each call leaves out one argument its operation cannot do without. For destroy and save a null
  // user name means all users, so those cases leave out the task name and the output pointer
  // instead.
  const std::pair<std::function<AdaptRC()>, const char*> cases[] = {
      {[&] { return Adapt_userAdd(a, "tones", nullptr); }, "called Adapt_userAdd() with NULL pointer(s)"},
      {[&] { return Adapt_userRename(a, "tones", "ann", nullptr); }, "called Adapt_userRename() with NULL pointer(s)"},
      {[&] { return Adapt_userDestroy(a, nullptr, "ann"); }, "called Adapt_userDestroy() with NULL pointer(s)"},
      {[&] { return Adapt_userForget(a, nullptr, "ann"); }, "called Adapt_userForget() with NULL pointer(s)"},
      {[&] { return Adapt_userRemember(a, "tones", nullptr); }, "called Adapt_userRemember() with NULL pointer(s)"},
      {[&] { return Adapt_userInfo(a, "tones", &count, nullptr, &counts); },
       "called Adapt_userInfo() with NULL pointer(s)"},
      {[&] { return Adapt_userSaveIntoObject(a, "tones", nullptr, nullptr); },
       "called Adapt_userSaveIntoObject() with NULL pointer(s)"},
      {[&] { return Adapt_userLoad(a, "tones", nullptr); }, "called Adapt_userLoad() with NULL pointer(s)"},
  };
  for (const auto& [call, text] : cases) {
    EXPECT_EQ(call(), kAdaptMissing) << text;
    EXPECT_EQ(a->errorText(), text);
  }
  // Without an adapt object there is nowhere to store an error text, so the message goes to the
  // console with "Error: " in front and a line break behind.
  const ConsoleCapture console;
  EXPECT_EQ(Adapt_userAdd(nullptr, "tones", "ann"), kAdaptMissing);
  EXPECT_EQ(console.out, "Error: called Adapt_userAdd() with NULL pointer(s)\n");
}

TEST(AdaptUsers, ATaskWithoutAUserListListsNobodyAndRefusesTheRest) {
  Users u;
  adaptObject* a = u.adapt.get();
  EXPECT_EQ(Adapt_userAdd(a, "tones", "ann"), kAdaptOk);
  // The list is moved aside rather than destroyed, so that it can be put back at the end of the
  // test.
  RecordPtr<TriggerUserList> list = std::move(u.task->users);
  uint16_t count = 9;
  // Count, names and counts start with stale values, because a listing of nobody has to overwrite
  // them, not just leave them alone.
  Vector<String> names{"stale"};
  Vector<uint16_t> counts{4};
  EXPECT_EQ(Adapt_userInfo(a, "tones", &count, &names, &counts), kAdaptOk);
  EXPECT_EQ(count, 0);
  EXPECT_THAT(names, IsEmpty());
  EXPECT_THAT(counts, IsEmpty());
  EXPECT_EQ(Adapt_userAdd(a, "tones", "bob"), kAdaptMissing);
  EXPECT_EQ(a->errorText(), "userList is NULL");
  const SavedUsers none{};
  EXPECT_EQ(Adapt_userLoad(a, "tones", &none), kAdaptMissing);
  EXPECT_EQ(a->errorText(), "trigger task is NULL");
  // Gives the task its list again before u is torn down.
  u.task->users = std::move(list);
}

TEST(AdaptUsers, SavedUsersLoadIntoANewAdaptObjectAndSaveToTheSameBytes) {
  Users u;
  adaptObject* a = u.adapt.get();
  for (const char* name : {"ann", "bob", "gone"}) EXPECT_EQ(Adapt_userAdd(a, "tones", name), kAdaptOk);
  // ann gets two enrollments and bob none, which is where the 2 and 0 in the loaded listing below
  // come from.
  giveEnrollments(u.list().slots[0], 2);
  EXPECT_EQ(Adapt_userForget(a, "tones", "gone"), kAdaptOk);

  RecordPtr<SavedUsers> saved;
  ASSERT_EQ(Adapt_userSaveIntoObject(a, "tones", nullptr, &saved), kAdaptOk);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->count, 2);  // The forgotten user stays behind.

  Users other;
  // The second adapt object has a task of the same name and no users yet, so what it lists and
  // saves afterwards comes from the saved object alone.
  ASSERT_EQ(Adapt_userLoad(other.adapt.get(), "tones", saved.get()), kAdaptOk);
  EXPECT_THAT(other.info().enrollments, ElementsAre(2, 0));
  RecordPtr<SavedUsers> again;
  ASSERT_EQ(Adapt_userSaveIntoObject(other.adapt.get(), "tones", nullptr, &again), kAdaptOk);
  // Equal packed bytes cover fields that the listing does not show, such as the enrollment ids.
  EXPECT_TRUE(packedEqual(*saved, *again));

  RecordPtr<SavedUsers> one;
  ASSERT_EQ(Adapt_userSaveIntoObject(a, "tones", "bob", &one), kAdaptOk);
  ASSERT_EQ(one->count, 1);
  EXPECT_EQ(textOf(one->users[0].name, one->users[0].nameLength), "bob");
  // The operation takes over the saved object, hence release(): if the pointer kept it as well,
  // the object would be destroyed twice.
  EXPECT_EQ(Adapt_userObjectDestroy(one.release()), kAdaptOk);

  // A failed save hands out nothing and keeps nothing.
  Adapt_errorSet(a, std::string(100, '-').c_str());
  // The long error text above is set before the heap starts to count, so storage taken for it is
  // not counted, and the refusals below set shorter texts. failed is declared after heap and so is
  // destroyed before it.
  CountingHeap heap;
  // Starts out holding a record, so that finding it empty after the refusal shows that the save
  // cleared it.
  RecordPtr<SavedUsers> failed = newRecord<SavedUsers>();
  EXPECT_EQ(Adapt_userSaveIntoObject(a, "tones", "nobody", &failed), kAdaptNotFound);
  EXPECT_FALSE(failed);
  EXPECT_EQ(Adapt_userSaveIntoObject(a, "elsewhere", nullptr, &failed), kAdaptNotFound);
}

}  // namespace
}  // namespace vrn::test
