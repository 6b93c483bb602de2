// The enrollment operations of the adapt object: adding, replacing, removing and listing the enrollments of a
// trigger task's user, saving them into a saved-enrollment set and loading them back, the checks of a user's
// recordings, and the older layout of the saved set.
//
// Each checks its arguments, finds the task by name and, where one is named, the user. Enrollment IDs come from the
// adapt object's counter and stay with their enrollment; loaded enrollments get new ones. Sets and check results are
// independent copies that belong to the caller.
#pragma once

#include "core/base/memory.h"
#include "core/base/status_or.h"
#include "core/container/record.h"
#include "core/records/trigger_user.h"
#include "task/trigger/enrollment_maintenance.h"
#include "task/trigger/trigger_enrollment.h"
#include "task/trigger/trigger_task.h"

namespace vrn {

// What add and replace are given: the kind of enrollment (1, a trigger recording) and the recording, whose ID field
// receives the enrollment's ID on success.
struct EnrollmentInputHolder {
  int32_t type = kAdaptTriggerTask;
  TriggerEnrollInput* recording = nullptr;
};

// A new enrollment of the recording, with the next ID. A failure leaves the user as it was.
AdaptRC Adapt_enrollmentAdd(adaptObject* adapt, const char* taskName, const char* userName,
                            const EnrollmentInputHolder* input);
// Enrolls the recording in place of the enrollment of the ID, which keeps its ID. A failure leaves the user as it
// was.
AdaptRC Adapt_enrollmentReplace(adaptObject* adapt, const char* taskName, const char* userName,
                                const EnrollmentInputHolder* input, int32_t enrollmentId);

AdaptRC Adapt_enrollmentRemove(adaptObject* adapt, const char* taskName, const char* userName, int32_t enrollmentId);

AdaptRC Adapt_enrollmentInfo(adaptObject* adapt, const char* taskName, const char* userName,
                             Owned<EnrollmentInfoList>* out);
AdaptRC Adapt_enrollmentInfoDestroy(Owned<EnrollmentInfoList> list);

// The enrollment of the ID, or all of the user's for kAllEnrollments, in a new set that names the task's CRC.
// Nothing is handed out on failure.
AdaptRC Adapt_enrollmentSaveIntoObject(adaptObject* adapt, const char* taskName, const char* userName,
                                       int32_t enrollmentId, RecordPtr<SavedEnrollments>* out);
// Appends the saved enrollments, which must come from a task of the same CRC, each with a new ID; `ids` and `count`
// may be null.
AdaptRC Adapt_enrollmentLoad(adaptObject* adapt, const char* taskName, const char* userName,
                             const SavedEnrollments* saved, Vector<uint32_t>* ids = nullptr, uint32_t* count = nullptr);

// Free the set and all it holds. Null prints the operation's complaint and is 6.
AdaptRC Adapt_enrollmentObjectDestroy(SavedEnrollments* object);
AdaptRC Adapt_enrollmentObjectDestroy1(SavedEnrollments1* object);

// A new set of the other layout, enrollment by enrollment; the input stays. A failure is that of the first enrollment
// that cannot be converted, which reports it when there is an adapt object.
StatusOr<RecordPtr<SavedEnrollments>> convertEnrollments(adaptObject* adapt, const SavedEnrollments1& object);
StatusOr<RecordPtr<SavedEnrollments1>> convertEnrollments(adaptObject* adapt, const SavedEnrollments& object);

// The same, answering null; a null set is reported when there is an adapt object.
RecordPtr<SavedEnrollments> Adapt_enrollmentObjectConvert1to2(adaptObject* adapt, const SavedEnrollments1* object);
RecordPtr<SavedEnrollments1> Adapt_enrollmentObjectConvert2to1(adaptObject* adapt, const SavedEnrollments* object);

// The holder of the result of the checks, which this library never makes.
struct EnrollmentCheckHolder {
  int32_t type = kAdaptTriggerTask;
  EnrollmentCheckTrigger* result = nullptr;
};

// The checks of the user's recordings, and the quick checks of one recording. The holder goes to `out` only with a
// result; it is freed otherwise.
AdaptRC Adapt_enrollmentCheck(adaptObject* adapt, const char* taskName, const char* userName,
                              Owned<EnrollmentCheckHolder>* out);
AdaptRC Adapt_enrollmentQuickCheck(adaptObject* adapt, const char* taskName, const int16_t* samples,
                                   uint32_t sampleCount, uint16_t sampleRate, uint16_t level,
                                   Owned<EnrollmentCheckHolder>* out);
// Marks each of the user's enrollments for checking; 3 for one without statistics.
AdaptRC Adapt_enrollmentCheckForce(adaptObject* adapt, const char* taskName, const char* userName,
                                   const void* reserved);
AdaptRC Adapt_enrollmentCheckDestroy(adaptObject* adapt, Owned<EnrollmentCheckHolder> holder);

}  // namespace vrn
