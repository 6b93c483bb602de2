// The older layouts of a user record, which saved users may still hold: lifting a user by one layout, and freeing
// the users of each layout.
//
// A lift leaves its input alone and gives a new record that owns copies of everything, or the failure (adapt_failure.h)
// to report; the forms that answer null report it. Each model part that an older layout can hold at most once is
// refused when there are more, and the segmentation search, which nothing here can copy, is refused when present. A
// PCA speaker record has no counterpart in the current layout: it is reported and left out, and the rest is converted.
//
// The destroyers free what a record holds and zero it; the record itself stays with the caller.
#pragma once

#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/trigger_user.h"
#include "task/base/adapt.h"

namespace vrn {

StatusOr<RecordPtr<TriggerUser2>> liftUser(adaptObject* adapt, const TriggerUser1& user);
StatusOr<RecordPtr<TriggerUser3>> liftUser(adaptObject* adapt, const TriggerUser2& user);
StatusOr<RecordPtr<TriggerUser4>> liftUser(adaptObject* adapt, const TriggerUser3& user);
StatusOr<RecordPtr<TriggerUser5>> liftUser(adaptObject* adapt, const TriggerUser4& user);
StatusOr<RecordPtr<TriggerUser>> liftUser(adaptObject* adapt, const TriggerUser5& user);

RecordPtr<TriggerUser2> triggerUserConvert1to2(adaptObject* adapt, const TriggerUser1* user);
RecordPtr<TriggerUser3> triggerUserConvert2to3(adaptObject* adapt, const TriggerUser2* user);
RecordPtr<TriggerUser4> triggerUserConvert3to4(adaptObject* adapt, const TriggerUser3* user);
RecordPtr<TriggerUser5> triggerUserConvert4to5(adaptObject* adapt, const TriggerUser4* user);
RecordPtr<TriggerUser> triggerUserConvert5to6(adaptObject* adapt, const TriggerUser5* user);

// The model parts only: 6 without an adapt object or a record, else the first failure's code. The name,
// enrollments and pronunciations stay.
AdaptRC triggerUser2ModelDestroy(adaptObject* adapt, TriggerUser1* user);
AdaptRC triggerUser2ModelDestroy(adaptObject* adapt, TriggerUser2* user);
AdaptRC triggerUser3ModelDestroy(adaptObject* adapt, TriggerUser3* user);
AdaptRC triggerUser4ModelDestroy(adaptObject* adapt, TriggerUser4* user);
AdaptRC triggerUser5ModelDestroy(adaptObject* adapt, TriggerUser5* user);

// Everything, whatever fails on the way; the first failure's code is returned, 6 for a null record. Without an adapt
// object the record is still freed, and 6 returned.
AdaptRC triggerUser2Destroy(adaptObject* adapt, TriggerUser2* user);
AdaptRC triggerUser3Destroy(adaptObject* adapt, TriggerUser3* user);
AdaptRC triggerUser4Destroy(adaptObject* adapt, TriggerUser4* user);
AdaptRC triggerUser5Destroy(adaptObject* adapt, TriggerUser5* user);
AdaptRC triggerUserDestroy(adaptObject* adapt, TriggerUser* user);

}  // namespace vrn
