/*
 * Adds, finds, renames, removes, saves and loads the users of a trigger task and checks slots,
 * counts and return codes after each step. Each UserFixture owns an adapt object with one task,
 * and the tests work on that task's TriggerUserList, sometimes writing to its slots directly to
 * set up a state. Saved records carry users from one list to another, guarded by the task CRC that
 * a user gets when it is added. Enrollment IDs come from a counter in the adapt object, which a
 * load must keep ahead of the IDs it brings in.
 */
#include "task/trigger/user_list.h"

#include <gmock/gmock.h>

#include "support/console_capture.h"
#include "support/counting_heap.h"
#include "task/tone_task.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

// A task of the tone spotter in an adapt object of its own.
struct UserFixture {
  // The holder lives only as long as the constructor, while the data it points to is a member and
  // stays for the life of the fixture.
  UserFixture() {
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "trigger0", &holder), kAdaptOk);
    task = triggerTaskAt(*adapt, 0);
  }
  TriggerUserList& users() const { return *task->users; }
  int32_t add(const char* name) const {
    // The value -2 is no slot and differs from the -1 of a failed search, so an index that was not
    // written stands out.
    int32_t index = -2;
    EXPECT_EQ(triggerUserAdd(adapt.get(), task, &users(), name, kUserActive, 0, &index), kAdaptOk);
    return index;
  }
  // Returns a copy, which stays good when a later add moves or frees the slots.
  std::string nameAt(uint32_t slot) const {
    return std::string(textOf(users().slots[slot].name, users().slots[slot].nameLength));
  }

  // Members are built in the order of their declaration: data needs parts, and the constructor
  // body needs both data and adapt. The task pointer is borrowed from adapt.
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data = parts.build();
  AdaptPtr adapt = newAdapt();
  TriggerTask* task = nullptr;
};

// Only the ID of the new last enrollment is set. The resize may move the block, so a reference to
// an earlier enrollment must not be kept across this call.
void addEnrollment(TriggerUser& user, uint32_t id) {
  const std::span enrollments = resizeArray(user.enrollments, user.enrollmentCount, size_t{user.enrollmentCount} + 1);
  enrollments.back().enrollmentId = id;
}

TEST(TriggerUsers, SlotsAreReusedAndTheArrayGoesWithTheLastUser) {
  ConsoleCapture console;
  UserFixture f;
  EXPECT_EQ(f.add("ann"), 0);
  EXPECT_EQ(f.add("bob"), 1);
  int32_t index = -2;
  // A taken name still reports where it is: the index becomes the slot of the existing "bob".
  EXPECT_EQ(triggerUserAdd(f.adapt.get(), f.task, &f.users(), "bob", kUserActive, 0, &index), kAdaptExists);
  EXPECT_EQ(index, 1);
  // The value that only a continuous-adaptation task takes changes nothing.
  EXPECT_EQ(triggerUserAdd(f.adapt.get(), f.task, &f.users(), "cy", kUserContinuous, 0, &index), kAdaptInternal);
  EXPECT_EQ(f.users().numValidUser, 2u);
  EXPECT_EQ(f.users().slotCount, 2u);

  EXPECT_EQ(triggerUserRemove(f.adapt.get(), &f.users(), "ann"), kAdaptOk);
  // numValidUser counts the users and slotCount the slots. Removing "ann" lowers only the first,
  // and "cy" then fills slot 0 without growing the array.
  EXPECT_EQ(f.users().numValidUser, 1u);
  EXPECT_EQ(f.add("cy"), 0);
  EXPECT_EQ(f.users().slotCount, 2u);
  // The user is stamped with the CRC of its task, which loading compares later.
  EXPECT_EQ(f.users().slots[0].taskCrc, f.task->crc);

  // Renaming a user to its own name is no clash, although the name is in use.
  EXPECT_EQ(triggerUserRename(f.adapt.get(), f.task, &f.users(), "cy", "cy", &index), kAdaptOk);
  EXPECT_EQ(triggerUserRename(f.adapt.get(), f.task, &f.users(), "cy", "bob", &index), kAdaptExists);
  EXPECT_EQ(triggerUserRename(f.adapt.get(), f.task, &f.users(), "zed", "dan", &index), kAdaptUnknownUser);
  EXPECT_EQ(triggerUserRename(f.adapt.get(), f.task, &f.users(), "cy", "", &index), kAdaptUnsupported);
  EXPECT_EQ(triggerUserRename(f.adapt.get(), f.task, &f.users(), "cy", "dan eve", &index), kAdaptOk);
  EXPECT_EQ(f.nameAt(0), "dan eve");
  EXPECT_EQ(triggerUserFind(f.adapt.get(), &f.users(), "dan eve", false, &index), kAdaptOk);
  EXPECT_EQ(index, 0);
  // The old name must stop being found once the rename is done, and the index then reads -1.
  EXPECT_EQ(triggerUserFind(f.adapt.get(), &f.users(), "cy", false, &index), kAdaptNotFound);
  EXPECT_EQ(index, -1);

  // The list has slots 0 and 1, so 2 is the first index out of range. The -1 that a failed search
  // gives is accepted.
  EXPECT_EQ(triggerUserRemoveFromList(f.adapt.get(), &f.users(), 2), kAdaptInvalidEnrollmentId);
  EXPECT_EQ(triggerUserRemoveFromList(f.adapt.get(), &f.users(), -1), kAdaptOk);
  EXPECT_EQ(triggerUserRemove(f.adapt.get(), &f.users(), "zed"), kAdaptNotFound);
  // A null name removes all users. With the last one the slot array itself is freed, so slotCount
  // is 0 and slots is null.
  EXPECT_EQ(triggerUserRemove(f.adapt.get(), &f.users(), nullptr), kAdaptOk);
  EXPECT_EQ(f.users().slotCount, 0u);
  EXPECT_EQ(f.users().numValidUser, 0u);
  EXPECT_EQ(f.users().slots, nullptr);
}

// A name or a count that the records cannot hold is refused with a code, and changes nothing.
TEST(TriggerUsers, NamesAndUsersBeyondWhatTheRecordsHoldAreRefused) {
  ConsoleCapture console;
  UserFixture f;
  // With its terminating null this name takes 65535 characters, the most that 16 bits can count.
  // One letter more would need 65536.
  const std::string longest(65534, 'n');
  const std::string tooLong(65535, 'n');
  EXPECT_EQ(f.add(longest.c_str()), 0);
  int32_t index = -2;
  EXPECT_EQ(triggerUserAdd(f.adapt.get(), f.task, &f.users(), tooLong.c_str(), kUserActive, 0, &index), kAdaptMissing);
  // The refusal writes 0 to the index, which is also the slot of a real user, so a caller has to
  // go by the return code.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(triggerUserRename(f.adapt.get(), f.task, &f.users(), longest.c_str(), tooLong.c_str(), &index),
            kAdaptMissing);
  EXPECT_EQ(f.nameAt(0), longest);
  EXPECT_EQ(f.users().numValidUser, 1u);

  // Renaming moves the name in the index that adding asks.
  EXPECT_EQ(triggerUserRename(f.adapt.get(), f.task, &f.users(), longest.c_str(), "ann", &index), kAdaptOk);
  // An old name left behind in the index would make this add answer kAdaptExists.
  EXPECT_EQ(f.add(longest.c_str()), 1);
  EXPECT_EQ(triggerUserAdd(f.adapt.get(), f.task, &f.users(), "ann", kUserActive, 0, &index), kAdaptExists);
  EXPECT_EQ(index, 0);

  // A saved set counts its users in 16 bits, so a task holds no more. The list is filled at once, behind the back
  // of the index that adding keeps, which must see the users all the same.
  constexpr uint32_t kMostUsers = 65535;
  // Slots 0 and 1 hold real users, so the loop below starts at 2. Each slot gets a name with its
  // own number, which lets the checks tell the slot from the name.
  const std::span slots = resizeArray(f.users().slots, f.users().slotCount, kMostUsers);
  for (uint32_t i = 2; i < kMostUsers; ++i) {
    slots[i].used = kUserActive;
    setText(slots[i].name, slots[i].nameLength, "u" + std::to_string(i));
  }
  // The count is set by hand too, since the users were not added through triggerUserAdd.
  f.users().numValidUser = kMostUsers;
  // A taken name is reported as such even when the list is full; only a new name runs into the
  // limit.
  EXPECT_EQ(triggerUserAdd(f.adapt.get(), f.task, &f.users(), "u700", kUserActive, 0, &index), kAdaptExists);
  EXPECT_EQ(index, 700);
  EXPECT_EQ(triggerUserAdd(f.adapt.get(), f.task, &f.users(), "one more", kUserActive, 0, &index), kAdaptUnsupported);
  EXPECT_EQ(f.adapt->errorText(), "Error: a task holds at most 65535 users");
  EXPECT_EQ(f.users().numValidUser, kMostUsers);
  // A removal frees the slot that the next user takes.
  EXPECT_EQ(triggerUserRemove(f.adapt.get(), &f.users(), "u700"), kAdaptOk);
  // Slot 700 is the only free one, so the new user must land there. The others keep their places,
  // as "u701" shows.
  EXPECT_EQ(f.add("one more"), 700);
  EXPECT_EQ(triggerUserAdd(f.adapt.get(), f.task, &f.users(), "u701", kUserActive, 0, &index), kAdaptExists);
  EXPECT_EQ(index, 701);
}

// A caller's heap may copy a block on every resize, so the arrays that hold users must not grow one at a time.
TEST(TriggerUsers, ManyUsersAreAddedAndSavedWithFewResizes) {
  ConsoleCapture console;
  UserFixture f;
  constexpr uint32_t kUsers = 3000;
  const auto nameOf = [](uint32_t i) { return "u" + std::to_string(i); };
  {
    // The log has a block of its own, so the fixture's making and the later save stay out of this
    // count.
    const ResizeLog log;
    for (uint32_t i = 0; i < kUsers; ++i) ASSERT_EQ(f.add(nameOf(i).c_str()), static_cast<int32_t>(i));
    // Doubling reaches 3000 slots in about a dozen resizes, since 4096 is 2 to the 12th, whereas
    // growing by one would take thousands.
    EXPECT_LT(log.sizes.size(), 30u);
  }
  // The record still counts exactly its users, and every one is found where it was put.
  EXPECT_EQ(f.users().slotCount, kUsers);
  EXPECT_EQ(f.nameAt(kUsers - 1), nameOf(kUsers - 1));
  int32_t index = -2;
  EXPECT_EQ(triggerUserFind(f.adapt.get(), &f.users(), "u1234", false, &index), kAdaptOk);
  EXPECT_EQ(index, 1234);

  const RecordPtr<SavedUsers> saved = newRecord<SavedUsers>();
  {
    const ResizeLog log;
    // A null name saves the whole list. The array must get its final size at once, so the log
    // stays empty.
    EXPECT_EQ(triggerUserSave(f.adapt.get(), &f.users(), nullptr, saved.get()), kAdaptOk);
    EXPECT_TRUE(log.sizes.empty());
  }
  ASSERT_EQ(saved->count, kUsers);
  EXPECT_EQ(textOf(saved->users[kUsers - 1].name, saved->users[kUsers - 1].nameLength), nameOf(kUsers - 1));

  // Emptied, the list starts again from nothing, and a reload fills it in the saved order.
  EXPECT_EQ(triggerUserRemove(f.adapt.get(), &f.users(), nullptr), kAdaptOk);
  EXPECT_EQ(f.users().slots, nullptr);
  ASSERT_EQ(triggerUserLoad(f.adapt.get(), f.task, saved.get()), kAdaptOk);
  EXPECT_EQ(f.users().slotCount, kUsers);
  EXPECT_EQ(f.nameAt(2999), nameOf(2999));
  // The loaded users fill slots 0 to 2999, so the next one gets 3000.
  EXPECT_EQ(f.add("one more"), static_cast<int32_t>(kUsers));
}

TEST(TriggerUsers, SavedUsersLoadIntoATaskOfTheirCrcWithIDsBelowTheNextOne) {
  CountingHeap heap;
  ConsoleCapture console;
  UserFixture f;
  f.add("ann");
  f.add("bob");
  f.add("gone");
  f.users().slots[2].used = kUserForgotten;
  // The higher ID comes first, so a load that looked only at the last enrollment would go wrong.
  addEnrollment(f.users().slots[0], 41);
  addEnrollment(f.users().slots[0], 7);

  const RecordPtr<SavedUsers> saved = newRecord<SavedUsers>();
  EXPECT_EQ(triggerUserSave(f.adapt.get(), &f.users(), nullptr, saved.get()), kAdaptOk);
  ASSERT_EQ(saved->count, 2);  // A forgotten user is not saved.
  // The failed save leaves the set as it was, and the load below still finds both users in it.
  EXPECT_EQ(triggerUserSave(f.adapt.get(), &f.users(), "nobody", saved.get()), kAdaptNotFound);

  // Built from the same parts, this task has the same CRC as the first, so it accepts the saved
  // users. "carl" takes slot 0, which puts "ann" in slot 1.
  UserFixture other;
  other.add("carl");
  // Saved from a task with continuous adaptation; this one has none, so the user gets the value of its add.
  saved->users[0].used = kUserContinuous;
  ASSERT_EQ(triggerUserLoad(other.adapt.get(), other.task, saved.get()), kAdaptOk);
  EXPECT_EQ(other.users().numValidUser, 3u);
  EXPECT_EQ(other.nameAt(1), "ann");
  EXPECT_EQ(other.users().slots[1].enrollmentCount, 2u);
  EXPECT_EQ(other.users().slots[1].used, kUserActive);
  // The next ID is one above the highest loaded: the larger of 41 and 7, plus 1.
  EXPECT_EQ(other.adapt->nextEnrollmentId, 42u);
  // Loading again finds the names taken.
  EXPECT_EQ(triggerUserLoad(other.adapt.get(), other.task, saved.get()), kAdaptExists);

  // A user of another task is refused before anything of it is added.
  saved->users[0].taskCrc ^= 1;
  // With "ann" gone, the first saved user has a free name again, so its refusal comes from the
  // CRC. "carl" and "bob" remain.
  EXPECT_EQ(triggerUserRemove(other.adapt.get(), &other.users(), "ann"), kAdaptOk);
  EXPECT_EQ(triggerUserLoad(other.adapt.get(), other.task, saved.get()), kAdaptWrongParameterSet);
  EXPECT_EQ(other.users().numValidUser, 2u);
}

TEST(TriggerUsers, EnrollmentsSaveByIdAndLoadWithNewIdsThatWrap) {
  CountingHeap heap;
  UserFixture f;
  f.add("ann");
  addEnrollment(f.users().slots[0], 3);
  addEnrollment(f.users().slots[0], 4);
  const RecordPtr<SavedEnrollments> saved = newRecord<SavedEnrollments>();
  EXPECT_EQ(triggerUserEnrollSave(f.adapt.get(), &f.users(), "ann", 4, saved.get()), kAdaptOk);
  EXPECT_EQ(saved->count, 1);
  // An unknown ID is no error; it adds nothing, so the count stays 1.
  EXPECT_EQ(triggerUserEnrollSave(f.adapt.get(), &f.users(), "ann", 99, saved.get()), kAdaptOk);
  EXPECT_EQ(saved->count, 1);
  // Saving appends to what the set already holds: 1 and 2 more make 3, with enrollment 4 in it
  // twice.
  EXPECT_EQ(triggerUserEnrollSave(f.adapt.get(), &f.users(), "ann", kAllEnrollments, saved.get()), kAdaptOk);
  EXPECT_EQ(saved->count, 3);

  // Two IDs are left below the limit of a signed 32-bit number, so three loaded enrollments get
  // 2147483646, 2147483647 and, after the wrap, 0.
  f.adapt->nextEnrollmentId = INT32_MAX - 1;
  Vector<uint32_t> ids;
  EXPECT_EQ(triggerUserEnrollLoad(f.adapt.get(), &f.users(), "ann", saved.get(), &ids), kAdaptOk);
  EXPECT_THAT(ids, ElementsAre(INT32_MAX - 1, INT32_MAX, 0u));
  // The loaded enrollments join the 2 that the user already had.
  EXPECT_EQ(f.users().slots[0].enrollmentCount, 5u);
  EXPECT_EQ(triggerUserEnrollLoad(f.adapt.get(), &f.users(), "bob", saved.get(), &ids), kAdaptNotFound);
}

TEST(TriggerUsers, FeatureRowsNeedNamesAndFitIds) {
  UserFixture f;
  f.add("ann");
  UserFeatureRows rows;
  // A user without enrollments is a valid case that gives no rows and a row length of 0.
  EXPECT_EQ(getTriggerUserFeats(f.adapt.get(), "trigger0", "ann", rows), kAdaptOk);
  EXPECT_TRUE(rows.rows.empty());
  EXPECT_EQ(rows.rowLength, 0u);
  EXPECT_EQ(getTriggerUserFeats(f.adapt.get(), "trigger0", "", rows), kAdaptMissing);
  EXPECT_EQ(getTriggerUserFeats(f.adapt.get(), "nope", "ann", rows), kAdaptNotFound);

  TriggerUser& user = f.users().slots[0];
  addEnrollment(user, 1);
  TriggerFeat& feat = allocateArray(user.enrollments[0].feats, user.enrollments[0].featCount, 1)[0];
  feat.frameCount = 3;
  feat.dimension = 2;
  feat.shape[0] = 3;
  feat.shape[1] = 2;
  // Three frames of two values each need exactly 6 numbers, stored frame by frame.
  setArray(feat.values, feat.valueCount, std::array<int16_t, 6>{10, 11, 20, 21, 30, 31});
  // One ID for each frame. The middle frame belongs to no segment and must give no row, so three
  // frames make two rows.
  setArray(feat.modelIds, feat.segmentIdCount, std::array<uint16_t, 3>{1, kNoSegmentId, 2});
  setArray(feat.stateIds, feat.segmentIdCount, std::array<uint16_t, 3>{0, 0, 0});
  ASSERT_TRUE(allocateArrays(feat).ok());
  // The rows cannot be made before the user has a names record, even though the features are
  // there.
  EXPECT_EQ(getTriggerUserFeats(f.adapt.get(), "trigger0", "ann", rows), kAdaptNotAdapted);

  setArray(user.names, user.namesCount, std::span(f.parts.names.get(), 1));
  ASSERT_EQ(getTriggerUserFeats(f.adapt.get(), "trigger0", "ann", rows), kAdaptOk);
  // A row has three leading numbers and then the values of its frame: 3 + 2 = 5.
  EXPECT_EQ(rows.rowLength, 5u);
  ASSERT_EQ(rows.rows.size(), 2u);
  // The second row is the third frame, with values 30 and 31, because the frame between was left
  // out.
  EXPECT_THAT(rows.rows[1], ElementsAre(0, 2, 2, 30, 31));
  EXPECT_EQ(rows.phoneNames[0], namesStateName(*f.parts.names, 1));

  // An ID that the names do not cover ends the call with a code.
  feat.modelIds[0] = 999;
  EXPECT_EQ(getTriggerUserFeats(f.adapt.get(), "trigger0", "ann", rows), kAdaptInternal);
}

}  // namespace
}  // namespace vrn::test
