// Removing, replacing and listing the enrollments of a trigger user.
//
// Enrollments stay in the order they were added and keep their IDs: removing one moves the later ones down, and
// replacing one keeps its ID.
#pragma once

#include "core/base/memory.h"
#include "task/trigger/trigger_task.h"

namespace vrn {

// The enrollment of the ID, or every enrollment for kAllEnrollments, last first. kAdaptNoSuchEnrollment for an ID that
// no enrollment has. Enrollments removed before a failure stay removed.
AdaptRC removeTriggerEnrollment(adaptObject* adapt, TriggerUser* user, int32_t enrollmentId);

// Fills a new record from the input and puts it in place of the enrollment of the ID, which keeps its ID and gets
// origin 1. `out` points at the enrollment in either case. A failure leaves the old enrollment as it was.
AdaptRC replaceTriggerEnrollment(adaptObject* adapt, int32_t taskType, TriggerTask* task, Recog* recog,
                                 const TriggerEnrollSettings* settings, const TriggerEnrollInput* input,
                                 TriggerEnrollData** out, TriggerUser* user, int32_t enrollmentId);

// What a listing gives of one enrollment. The times are in milliseconds of the processed recording.
struct EnrollmentInfo {
  uint32_t id = 0;
  int16_t origin = 0;
  int32_t score = 0;
  uint32_t time = 0;
  int32_t beginMs = 0;
  int32_t endMs = 0;
  Vector<int16_t> audio;  // The kept recording; empty when none was kept.
};

struct EnrollmentInfoList {
  Vector<EnrollmentInfo> entries;
};

// One entry per enrollment of the user, in order. kAdaptInternal for an enrollment without statistics,
// kAdaptUnknownTaskType for a task without a feature object; nothing is handed out then.
AdaptRC getTriggerEnrollmentInfo(adaptObject* adapt, const TriggerUser* user, const TriggerTask* task,
                                 Owned<EnrollmentInfoList>* out);

}  // namespace vrn
