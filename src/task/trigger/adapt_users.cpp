/*
 * Carries out requests on the users of a trigger task: the arguments are checked, the task is
 * looked up by name, and then a triggerUser function or a walk over the slots does the work.
 * Adding, renaming, removing, marking and saving look the task up with findUsersTask, while
 * listing and loading use findTriggerTask and deal with an absent user list themselves. Forgetting
 * and remembering share markUser and change just the `used` value of a slot, which the listing
 * reads to decide whom to show.
 */
#include "task/trigger/adapt_users.h"

#include <cstring>
#include <utility>

#include "core/base/console.h"
#include "task/trigger/adapt_tasks.h"
#include "task/trigger/user_list.h"

namespace vrn {
namespace {

// Used by each operation here except renaming, so the same text is also reported for removing,
// marking, listing, saving and loading.
constexpr const char* kUnknownType = "adding user to unknown task type";

// Sets `used` in every slot of the name.
AdaptRC markUser(adaptObject* adapt, const char* taskName, const char* userName, bool forget) {
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findUsersTask(adapt, taskName, kUnknownType, code);
  if (!task) return code;
  // Remembering does not bring back the value a slot had before; it writes the value that the task
  // gives for active users. Nothing checks that the user was forgotten, so remembering an active
  // user succeeds too.
  const int16_t used = forget ? kUserForgotten : triggerUserActiveValue(task);
  const TriggerUserList& list = *task->users;
  bool found = false;
  for (TriggerUser& user : std::span(list.slots, list.slots ? list.slotCount : 0)) {
    // Slots without a name can never match, not even an empty user name. The loop does not stop at
    // a match, because several slots may carry the same name.
    if (!user.name || user.nameLength == 0 || textOf(user.name, user.nameLength) != userName) continue;
    user.used = used;
    found = true;
  }
  return found ? AdaptRC{kAdaptOk} : Adapt_fail(adapt, kAdaptUnknownUser, "user not found");
}

}  // namespace

AdaptRC Adapt_userAdd(adaptObject* adapt, const char* taskName, const char* userName) {
  if (!adapt || !taskName || !userName) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userAdd() with NULL pointer(s)");
  }
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) printOut("Adding user '%s' to task '%s'\n", userName, taskName);
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findUsersTask(adapt, taskName, kUnknownType, code);
  if (!task) return code;
  int32_t slot = -1;
  // The new user starts active. On success `slot` holds its position in the list, which the trace
  // below needs.
  code = triggerUserAdd(adapt, task, task->users.get(), userName, kUserActive, 0, &slot);
  if (code != kAdaptOk) return code;
  if (tracing) {
    printOut("\tAdded user '%s' to userList[%d] with pointer %p\n", userName, slot,
             static_cast<const void*>(&task->users->slots[slot]));
  }
  return kAdaptOk;
}

AdaptRC Adapt_userRename(adaptObject* adapt, const char* taskName, const char* userName, const char* newName) {
  if (!adapt || !taskName || !userName || !newName) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userRename() with NULL pointer(s)");
  }
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) printOut("Renaming user '%s' in task '%s' to '%s'\n", userName, taskName, newName);
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findUsersTask(adapt, taskName, "renaming user with unknown task type", code);
  if (!task) return code;
  int32_t slot = -1;
  // The position comes back through `slot`, so the trace can show the renamed slot without a
  // second search by name.
  code = triggerUserRename(adapt, task, task->users.get(), userName, newName, &slot);
  if (code != kAdaptOk) return code;
  if (tracing) {
    printOut("\tRenamed user '%s' at userList[%d] with pointer %p\n", newName, slot,
             static_cast<const void*>(&task->users->slots[slot]));
  }
  return kAdaptOk;
}

AdaptRC Adapt_userDestroy(adaptObject* adapt, const char* taskName, const char* userName) {
  // A null user name is let through on purpose here: it asks for all users, and triggerUserRemove
  // receives it unchanged.
  if (!adapt || !taskName) return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userDestroy() with NULL pointer(s)");
  if (Adapt_tracing(adapt)) {
    if (userName) {
      printOut("Removing user '%s' from task '%s'\n", userName, taskName);
    } else {
      printOut("Removing all users from task '%s'\n", taskName);
    }
  }
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findUsersTask(adapt, taskName, kUnknownType, code);
  if (!task) return code;
  code = triggerUserRemove(adapt, task->users.get(), userName);
  // The list reports no unknown name itself.
  if (code == kAdaptNotFound) return Adapt_fail(adapt, code, "user not found");
  return code;
}

AdaptRC Adapt_userForget(adaptObject* adapt, const char* taskName, const char* userName) {
  if (!adapt || !taskName || !userName) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userForget() with NULL pointer(s)");
  }
  if (Adapt_tracing(adapt)) printOut("Forgetting user '%s' from task '%s'\n", userName, taskName);
  // An unknown name gives kAdaptUnknownUser here, whereas Adapt_userDestroy reports kAdaptNotFound
  // for one.
  return markUser(adapt, taskName, userName, true);
}

AdaptRC Adapt_userRemember(adaptObject* adapt, const char* taskName, const char* userName) {
  if (!adapt || !taskName || !userName) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userRemember() with NULL pointer(s)");
  }
  if (Adapt_tracing(adapt)) printOut("Remembering user '%s' in task '%s'\n", userName, taskName);
  return markUser(adapt, taskName, userName, false);
}

AdaptRC Adapt_userInfo(adaptObject* adapt, const char* taskName, uint16_t* count, Vector<String>* names,
                       Vector<uint16_t>* enrollmentCounts) {
  if (!adapt || !taskName || !count || !names || !enrollmentCounts) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userInfo() with NULL pointer(s)");
  }
  *count = 0;
  // The outputs are emptied before the task is looked up, so a caller that reuses its vectors
  // finds no old entries after a failed lookup.
  names->clear();
  enrollmentCounts->clear();
  AdaptRC code = kAdaptOk;
  // The lookup does not ask for a user list, because a task without one is a valid case that gives
  // count 0 and success.
  const TriggerTask* task = findTriggerTask(adapt, taskName, code, nullptr, kUnknownType);
  if (!task) return code;
  if (!task->users || task->users->numValidUser == 0) return kAdaptOk;
  const TriggerUserList& list = *task->users;
  for (const TriggerUser& user : arrayOf(list.slots, list.slotCount)) {
    // Forgotten users are passed over by their `used` value and background holders by their flag;
    // both kinds stay in the list untouched.
    if (user.used <= 0 || user.background != 0) continue;
    // A user without a name is still listed, as an empty string. Names and enrollment counts must
    // grow together, since callers match them by position.
    names->emplace_back(user.name ? textOf(user.name, user.nameLength) : std::string_view{});
    enrollmentCounts->push_back(static_cast<uint16_t>(user.enrollmentCount));
  }
  *count = static_cast<uint16_t>(names->size());
  return kAdaptOk;
}

AdaptRC Adapt_userSaveIntoObject(adaptObject* adapt, const char* taskName, const char* userName,
                                 RecordPtr<SavedUsers>* out) {
  // Emptied before the argument check, so whatever set the caller passed in is released and no
  // failure leaves an old one behind.
  if (out) out->reset();
  if (!adapt || !taskName || !out) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userSaveIntoObject() with NULL pointer(s)");
  }
  if (Adapt_tracing(adapt)) {
    if (userName) {
      printOut("Saving user '%s' from task '%s'\n", userName, taskName);
    } else {
      printOut("Saving all users from task '%s'\n", taskName);
    }
  }
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findUsersTask(adapt, taskName, kUnknownType, code);
  if (!task) return code;
  // A set that fails half-way is freed with what it holds.
  RecordPtr<SavedUsers> saved = newRecord<SavedUsers>();
  code = triggerUserSave(adapt, task->users.get(), userName, saved.get());
  if (code != kAdaptOk) return code;
  *out = std::move(saved);
  return kAdaptOk;
}

AdaptRC Adapt_userLoad(adaptObject* adapt, const char* taskName, const SavedUsers* saved, uint16_t, const void*) {
  if (!adapt || !taskName || !saved) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userLoad() with NULL pointer(s)");
  }
  if (Adapt_tracing(adapt)) printOut("Loading user data into task '%s'\n", taskName);
  AdaptRC code = kAdaptOk;
  // The presence of the user list is tested separately below, with a message of its own.
  TriggerTask* task = findTriggerTask(adapt, taskName, code, nullptr, kUnknownType);
  if (!task) return code;
  if (!task->users) return Adapt_fail(adapt, kAdaptMissing, "trigger task is NULL");
  return triggerUserLoad(adapt, task, saved);
}

}  // namespace vrn
