// Saved-user sets of every layout: freeing them, and lifting a set by one layout.
//
// A lift leaves its input alone and gives a new set, or the failure of the first user that cannot be lifted; the
// forms that answer null report it. Sets are lifted one layout at a time until they reach the current one, which is the
// only one that can be loaded into a task.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/trigger_user.h"
#include "task/base/adapt.h"

namespace vrn {

// Free the set and all it holds. Null prints the operation's complaint and is 6.
AdaptRC Adapt_userObjectDestroy1(SavedUsers1* object);
AdaptRC Adapt_userObjectDestroy2(SavedUsers2* object);
AdaptRC Adapt_userObjectDestroy3(SavedUsers3* object);
AdaptRC Adapt_userObjectDestroy4(SavedUsers4* object);
AdaptRC Adapt_userObjectDestroy5(SavedUsers5* object);
AdaptRC Adapt_userObjectDestroy(SavedUsers* object);

StatusOr<RecordPtr<SavedUsers2>> liftUsers(adaptObject* adapt, const SavedUsers1& object);
StatusOr<RecordPtr<SavedUsers3>> liftUsers(adaptObject* adapt, const SavedUsers2& object);
StatusOr<RecordPtr<SavedUsers4>> liftUsers(adaptObject* adapt, const SavedUsers3& object);
StatusOr<RecordPtr<SavedUsers5>> liftUsers(adaptObject* adapt, const SavedUsers4& object);
StatusOr<RecordPtr<SavedUsers>> liftUsers(adaptObject* adapt, const SavedUsers5& object);

RecordPtr<SavedUsers2> Adapt_userObjectConvert1to2(adaptObject* adapt, const SavedUsers1* object);
RecordPtr<SavedUsers3> Adapt_userObjectConvert2to3(adaptObject* adapt, const SavedUsers2* object);
RecordPtr<SavedUsers4> Adapt_userObjectConvert3to4(adaptObject* adapt, const SavedUsers3* object);
RecordPtr<SavedUsers5> Adapt_userObjectConvert4to5(adaptObject* adapt, const SavedUsers4* object);
RecordPtr<SavedUsers> Adapt_userObjectConvert5to6(adaptObject* adapt, const SavedUsers5* object);

}  // namespace vrn
