// The user operations of the adapt object: adding, renaming, removing, forgetting and remembering the users of a
// trigger task, listing them, and saving them into a saved-user set and loading them back.
//
// Each checks its arguments, finds the task by name and works on its user list. A forgotten user keeps its slot,
// name, enrollments and model parts; it is left out of listings, saves and model combinations until it is
// remembered.
#pragma once

#include "core/container/record.h"
#include "core/records/trigger_user.h"
#include "task/base/adapt.h"

namespace vrn {

AdaptRC Adapt_userAdd(adaptObject* adapt, const char* taskName, const char* userName);
AdaptRC Adapt_userRename(adaptObject* adapt, const char* taskName, const char* userName, const char* newName);
// One user, or every user of the task for a null name.
AdaptRC Adapt_userDestroy(adaptObject* adapt, const char* taskName, const char* userName);
// Every slot of the name is marked; 12 when none has it.
AdaptRC Adapt_userForget(adaptObject* adapt, const char* taskName, const char* userName);
AdaptRC Adapt_userRemember(adaptObject* adapt, const char* taskName, const char* userName);

// The users that are neither forgotten nor internal holders of background data, in slot order, with the number of
// their enrollments (its low 16 bits). A task without a user list has none.
AdaptRC Adapt_userInfo(adaptObject* adapt, const char* taskName, uint16_t* count, Vector<String>* names,
                       Vector<uint16_t>* enrollmentCounts);

// A new set with a copy of the named user, or of all users for a null name. Nothing is handed out on failure.
AdaptRC Adapt_userSaveIntoObject(adaptObject* adapt, const char* taskName, const char* userName,
                                 RecordPtr<SavedUsers>* out);
// Adds the saved users to the task; the reserved arguments are 0 and null. Users added before a failure stay.
AdaptRC Adapt_userLoad(adaptObject* adapt, const char* taskName, const SavedUsers* saved, uint16_t reserved = 0,
                       const void* reservedPointer = nullptr);

}  // namespace vrn
