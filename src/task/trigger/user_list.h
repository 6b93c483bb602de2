// The user list of a trigger task: adding, finding, renaming and removing users, saving and loading them with their
// enrollments, and the user's model parts.
//
// A slot is free (`used` 0, all zeros) or holds a user. Adding takes the lowest free slot or appends one; removing
// clears a slot and keeps it, and the array goes only when the last valid user is removed by triggerUserRemove. Only
// a slot with a name is a user that can be found. Names compare byte for byte.
#pragma once

#include "task/trigger/trigger_task.h"

namespace vrn {

// The trigger task with the name, as findTriggerTask finds it, that has a user list; else null after the failure
// has been reported in `code` ("userList is NULL", kAdaptMissing, for a task without one).
TriggerTask* findUsersTask(adaptObject* adapt, const char* taskName, const char* unknownType, AdaptRC& code);

// kAdaptNotFound when there is none, with "user not found" only if `report`. The index is -1 then.
AdaptRC triggerUserFind(adaptObject* adapt, const TriggerUserList* list, const char* name, bool report, int32_t* index);

// The `used` value of an active user of the task: kUserContinuous in a task with continuous adaptation, else
// kUserActive.
int16_t triggerUserActiveValue(const TriggerTask* task);

// `index` may be null; it receives the slot concerned, also on failure. Nothing changes on failure.
AdaptRC triggerUserAdd(adaptObject* adapt, const TriggerTask* task, TriggerUserList* list, const char* name,
                       int16_t used, uint16_t background, int32_t* index);
AdaptRC triggerUserRename(adaptObject* adapt, const TriggerTask* task, TriggerUserList* list, const char* oldName,
                          const char* newName, int32_t* index);

// Clears the slot. A null list, a negative index or an empty list is 0.
AdaptRC triggerUserRemoveFromList(adaptObject* adapt, TriggerUserList* list, int32_t index);
// One user by name, or all of them for a null name. Every removal is tried; the first failure's code is returned.
AdaptRC triggerUserRemove(adaptObject* adapt, TriggerUserList* list, const char* name);

// Appends copies of the user, or of all users whose `used` is above 0, to the saved set.
AdaptRC triggerUserSave(adaptObject* adapt, const TriggerUserList* list, const char* name, SavedUsers* saved);
// Adds each saved user, which must belong to a task of the same CRC, with its enrollments and model parts. A user
// keeps the `used` value that the task gives it. Users loaded before a failure stay.
AdaptRC triggerUserLoad(adaptObject* adapt, TriggerTask* task, const SavedUsers* saved);

// The adapt object's next enrollment ID; the counter then advances, wrapping from 2147483647 to 0, so that IDs are
// never negative.
uint32_t takeEnrollmentId(adaptObject& adapt);

// The enrollment ID that stands for all of a user's enrollments.
inline constexpr int32_t kAllEnrollments = -32768;

AdaptRC triggerUserEnrollSave(adaptObject* adapt, const TriggerUserList* list, const char* name, int32_t enrollmentId,
                              SavedEnrollments* saved);
// Each loaded enrollment gets a new ID from the adapt object's counter; `ids` receives them when given.
AdaptRC triggerUserEnrollLoad(adaptObject* adapt, TriggerUserList* list, const char* name,
                              const SavedEnrollments* saved, Vector<uint32_t>* ids);

// The frames of the first feature record of each enrollment that lie in a phone: rows of the enrollment, the frame,
// the phone id and the features, with the phone's name beside each.
struct UserFeatureRows {
  Vector<Vector<int16_t>> rows;
  Vector<String> phoneNames;
  uint32_t rowLength = 0;
};
AdaptRC getTriggerUserFeats(adaptObject* adapt, const char* taskName, const char* userName, UserFeatureRows& out);

// Frees the user's model parts and clears their counts; the name, enrollments and pronunciations stay.
AdaptRC triggerUserModelDestroy(adaptObject* adapt, TriggerUser* user);

// Drops the adaptation of one user slot of the task, or of all for -1.
AdaptRC acousticModelUnadapt(adaptObject* adapt, int32_t taskIndex, int32_t userIndex);

}  // namespace vrn
