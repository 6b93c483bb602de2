/*
 * Edits and lists the enrollments that a trigger user holds in one contiguous array. Each record
 * owns further data, so removal frees that data first, then closes the gap and shrinks the array,
 * and replacement frees the old data only after a complete new record exists. Both find the record
 * by its ID, not by its position. Listing changes nothing and turns the stored frame numbers into
 * milliseconds with the frame period of the task's recognizer.
 */
#include "task/trigger/enrollment_maintenance.h"

#include <algorithm>
#include <climits>

#include "core/base/console.h"
#include "task/data/enrollment_records.h"
#include "task/data/record_copies.h"
#include "task/trigger/trigger_enrollment.h"
#include "task/trigger/user_list.h"

namespace vrn {
namespace {

// Removes the enrollment at `position`; `limit` is the lowest position that this removal will reach.
AdaptRC removeAt(adaptObject* adapt, TriggerUser& user, uint32_t position, uint32_t limit) {
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) printOut("REMOVING ENROLLMENT %d, limit is %d\n", position, limit);
  // Copied, because resizeArray changes the count in the user record while the old value is still
  // needed.
  const uint32_t count = user.enrollmentCount;
  if (count == 1 && position != 0) return Adapt_fail(adapt, kAdaptInternal, "internal error: numEnroll = 1, eIdx != 0");
  if (count == 1) {
    triggerEnrollDataDestroy(adapt, &user.enrollments[0]);
    resizeArray(user.enrollments, user.enrollmentCount, 0);
    if (tracing) printOut("\t\tnum enrollments is now %u; data free\n", 0U);
    return kAdaptOk;
  }
  // The count includes the record being removed, so with 4 records and position 1 it is 3 although
  // two records move. Position 4 gives 0, and position 5 wraps to a huge unsigned value; the check
  // below rejects both.
  const uint32_t moveCount = count - position;
  if (moveCount == 0 || moveCount > count)
    return Adapt_fail(adapt, kAdaptInternal, "internal error: moveCount invalid");
  triggerEnrollDataDestroy(adapt, &user.enrollments[position]);
  if (tracing) printOut("\t\tMoving %u enrollments to remove blank space\n", moveCount);
  // Records are plain data, so the later ones move down by value; the last place is left holding nothing.
  for (uint32_t i = position; i + 1 < count; ++i) user.enrollments[i] = user.enrollments[i + 1];
  // After the shift the last two places hold the same pointers: removing B from A B C D leaves A C
  // D D. Clearing the last place before the array shrinks leaves each remaining record the sole
  // owner of its data.
  user.enrollments[count - 1] = TriggerEnrollData{};
  resizeArray(user.enrollments, user.enrollmentCount, count - 1);
  if (tracing) printOut("\t\tnum enrollments is now %u\n", user.enrollmentCount);
  return kAdaptOk;
}

// Milliseconds, truncated; a frame number out of any sensible range saturates rather than wraps.
int32_t toMs(float ms) {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here and
  // never reaches the cast. The upper bound below is 2 to the power 31, which a float holds
  // exactly, unlike INT32_MAX.
  if (!(ms > -2147483648.0F)) return INT32_MIN;
  return ms < 2147483648.0F ? static_cast<int32_t>(ms) : INT32_MAX;
}

}  // namespace

AdaptRC removeTriggerEnrollment(adaptObject* adapt, TriggerUser* user, int32_t enrollmentId) {
  if (!adapt || !user) return Adapt_fail(adapt, kAdaptMissing, "called removeTriggerEnrollment() with NULL pointer(s)");
  const uint32_t count = user->enrollments ? user->enrollmentCount : 0;
  if (enrollmentId == kAllEnrollments) {
    if (Adapt_tracing(adapt)) printOut("REMOVING %d ENROLLMENTS\n", static_cast<int>(count));
    // Counts down without the unsigned position passing below zero: 3 records give 2, 1, 0. Going
    // from the end means that no record has to move.
    for (uint32_t position = count; position-- > 0;) {
      if (const AdaptRC code = removeAt(adapt, *user, position, 0)) return code;
    }
    return kAdaptOk;
  }
  for (uint32_t position = 0; position < count; ++position) {
    if (user->enrollments[position].enrollmentId == static_cast<uint32_t>(enrollmentId)) {
      return removeAt(adapt, *user, position, position);
    }
  }
  return Adapt_fail(adapt, kAdaptNoSuchEnrollment, "can't find enrollment with specified ID");
}

AdaptRC replaceTriggerEnrollment(adaptObject* adapt, int32_t taskType, TriggerTask* task, Recog* recog,
                                 const TriggerEnrollSettings* settings, const TriggerEnrollInput* input,
                                 TriggerEnrollData** out, TriggerUser* user, int32_t enrollmentId) {
  if (!adapt || !input || !out || !task || !recog || !user) {
    return Adapt_fail(adapt, kAdaptMissing, "called replaceTriggerEnrollment() with NULL pointer(s)");
  }
  const std::span enrollments(user->enrollments, user->enrollments ? user->enrollmentCount : 0);
  const auto found =
      std::ranges::find(enrollments, static_cast<uint32_t>(enrollmentId), &TriggerEnrollData::enrollmentId);
  if (found == enrollments.end()) {
    return Adapt_fail(adapt, kAdaptNoSuchEnrollment, "can't find enrollment with specified ID");
  }
  if (enrollments.size() == 1 && found != enrollments.begin()) {
    return Adapt_fail(adapt, kAdaptInternal, "internal error: numEnroll = 1, eIdx != 0");
  }
  // The record is replaced in place, so this address, which is also handed to the caller, stays
  // right after the swap.
  TriggerEnrollData& old = *found;
  *out = &old;
  // The new recording is enrolled beside the old one, which goes only once the new one is whole.
  RecordPtr<TriggerEnrollData> fresh = newRecord<TriggerEnrollData>();
  fresh->enrollmentId = old.enrollmentId;
  fresh->origin = kEnrollmentAdded;
  // The statistics entry has to exist before the enrollment runs, and takes the caller's score and
  // time along.
  TriggerEnrollStats& stats = allocateArray(fresh->stats, fresh->statsCount, 1).front();
  stats.score = input->score;
  stats.time = input->time;
  const AdaptRC code = addTriggerEnrollment(adapt, taskType, task, recog, settings, input, fresh.get());
  if (code != kAdaptOk) return code;
  // The old record's data must be freed before the move overwrites its pointers, or nothing would
  // refer to it any more.
  triggerEnrollDataDestroy(adapt, &old);
  moveRecord(old, std::move(fresh));
  return kAdaptOk;
}

AdaptRC getTriggerEnrollmentInfo(adaptObject* adapt, const TriggerUser* user, const TriggerTask* task,
                                 Owned<EnrollmentInfoList>* out) {
  if (!adapt || !user || !task || !out) {
    return Adapt_fail(adapt, kAdaptMissing, "called getTriggerEnrollmentInfo() with NULL pointer(s)");
  }
  auto list = makeOwned<EnrollmentInfoList>();
  for (const TriggerEnrollData& enrollment : arrayOf(user->enrollments, user->enrollmentCount)) {
    if (enrollment.statsCount == 0 || !enrollment.stats) {
      return Adapt_fail(adapt, kAdaptInternal, "no stats data available for user");
    }
    // Tested inside the loop, so a user without enrollments gets an empty list even when the task
    // has no feature object.
    if (!task->recog || !task->recog->featureOb) {
      return Adapt_fail(adapt, kAdaptUnknownTaskType, "getTriggerEnrollmentInfo(): unknown feature type");
    }
    const TriggerEnrollStats& stats = enrollment.stats[0];
    // The period is stored in units of 1/512 ms: 5120 means 10 ms per frame.
    const float frameMs = static_cast<float>(task->recog->featureOb->framePeriodQ9) / 512.0F;
    EnrollmentInfo& entry = list->entries.emplace_back();
    entry.id = enrollment.enrollmentId;
    entry.origin = static_cast<int16_t>(enrollment.origin);
    entry.score = stats.score;
    entry.time = stats.time;
    // The phrase position counts from the frame offset. With offset 20, begin 30, end 80 and 10 ms
    // frames, the begin is 500 ms and the end 500 + 50 * 10 = 1000 ms. The sum is made in 64 bits
    // so that it cannot wrap.
    const uint64_t first = uint64_t{stats.speechBeginFrameOffset} + stats.speechBeginFramePhn;
    entry.beginMs = toMs(static_cast<float>(first) * frameMs);
    // Signed, so an end before the begin gives a negative length instead of a huge one.
    const int64_t frames = int64_t{stats.speechEndFramePhn} - stats.speechBeginFramePhn;
    entry.endMs = toMs(static_cast<float>(entry.beginMs) + static_cast<float>(frames) * frameMs);
    const auto audio = arrayOf(stats.audio, stats.audioLength);
    // The samples are copied, so the listing does not depend on the enrollment staying in place.
    entry.audio.assign(audio.begin(), audio.end());
  }
  *out = std::move(list);
  return kAdaptOk;
}

}  // namespace vrn
