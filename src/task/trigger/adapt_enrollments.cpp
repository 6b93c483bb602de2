#include "task/trigger/adapt_enrollments.h"

#include <utility>

#include "core/base/console.h"
#include "task/data/enrollment_records.h"
#include "task/data/enrollment_versions.h"
#include "task/data/record_copies.h"
#include "task/trigger/adapt_failure.h"
#include "task/trigger/adapt_tasks.h"
#include "task/trigger/user_list.h"

namespace vrn {
namespace {

constexpr const char* kEquals = "\n============================================================\n";

TriggerUser* userOf(adaptObject* adapt, const TriggerTask& task, const char* userName, AdaptRC& code) {
  int32_t slot = -1;
  code = triggerUserFind(adapt, task.users.get(), userName, true, &slot);
  if (code != kAdaptOk) return nullptr;
  return &task.users->slots[slot];
}

template <typename Object>
AdaptRC destroyObject(Object* object, const char* operation) {
  if (!object) {
    printOut("called %s() with NULL pointer(s)", operation);
    return kAdaptMissing;
  }
  DestroyRecord<Object>{}(object);  // Frees the enrollments with all they hold.
  return kAdaptOk;
}

// Each enrollment's conversion reports its own failure.
template <typename To, typename From, typename Convert>
StatusOr<RecordPtr<To>> convertObject(adaptObject* adapt, const From& object, Convert convert) {
  RecordPtr<To> converted = newRecord<To>();
  converted->taskCrc = object.taskCrc;
  const std::span enrollments = arrayOf(object.enrollments, object.count);
  const std::span slots = allocateArray(converted->enrollments, converted->count, enrollments.size());
  for (size_t i = 0; i < enrollments.size(); ++i) {
    auto enrollment = convert(adapt, &enrollments[i]);
    if (!enrollment) return adaptReported(kAdaptInternal);  // What was converted goes with the set.
    moveRecord(slots[i], std::move(enrollment));
  }
  return converted;
}

// A null set is reported when there is an adapt object.
template <typename From>
auto convertOrNull(adaptObject* adapt, const From* object, const char* nullMessage) {
  return reportedLift(
      adapt, object, [&](const From& o) { return convertEnrollments(adapt, o); },
      [&] {
        if (adapt) Adapt_errorSet(adapt, nullMessage);
      });
}

void traceCheckStart(adaptObject* adapt, const char* title) {
  if (!Adapt_tracing(adapt)) return;
  printOut("%s\n", kEquals);
  printOut("%s\n", title);
}

// The five lines that follow a successful add or replace.
void traceEnrollment(adaptObject* adapt, const char* what, const TriggerEnrollData& enrollment) {
  if (!Adapt_tracing(adapt)) return;
  printOut("%s", what);
  const TriggerEnrollStats empty{};
  const TriggerEnrollStats& s = enrollment.statsCount != 0 && enrollment.stats ? enrollment.stats[0] : empty;
  printOut("\tID         = %d\n", static_cast<int32_t>(enrollment.enrollmentId));
  printOut("\tscore      = %d\n", s.score);
  printOut("\ttotalScore = %d\n", s.totalScore);
  printOut("\tdurScore   = %d\n", s.durScore);
  printOut("\ttime       = %u\n", s.time);
}

// The task, checked as adding and replacing check it: its type, then the kind of input, then its users.
TriggerTask* enrollTaskOf(adaptObject* adapt, const char* taskName, const EnrollmentInputHolder& input, AdaptRC& code) {
  TriggerTask* task = findTriggerTask(adapt, taskName, code, nullptr, "adding enrollment to unknown task type");
  if (!task) return nullptr;
  if (input.type != kAdaptTriggerTask) {
    code = Adapt_fail(adapt, kAdaptWrongParameterSet, "enrollment parameter set not of type 'TRIG'");
    return nullptr;
  }
  if (!task->users) {
    code = Adapt_fail(adapt, kAdaptMissing, "userList is NULL");
    return nullptr;
  }
  return task;
}

const TriggerEnrollSettings* settingsOf(const TriggerTask& task) {
  return task.params && task.params->enrollSettingsCount != 0 && task.params->enrollSettings ? &task.enrollSettings()
                                                                                             : nullptr;
}

}  // namespace

AdaptRC Adapt_enrollmentAdd(adaptObject* adapt, const char* taskName, const char* userName,
                            const EnrollmentInputHolder* input) {
  if (!adapt || !taskName || !userName || !input || !input->recording) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_enrollmentAdd() with NULL pointer(s)");
  }
  const bool tracing = Adapt_tracing(adapt);
  if (tracing) {
    printOut("Adding enrollment to task '%s' and user '%s'\n", taskName, userName);
    printOut("\t\tADDING ENROLLMENT DATA from input data point %p!\n", static_cast<const void*>(input->recording));
  }
  AdaptRC code = kAdaptOk;
  TriggerTask* task = enrollTaskOf(adapt, taskName, *input, code);
  TriggerUser* user = task ? userOf(adapt, *task, userName, code) : nullptr;
  if (!user) return code;
  // The record is filled apart and joins the user's list only when it is whole, so that a failure leaves the list
  // as it was.
  RecordPtr<TriggerEnrollData> record = newRecord<TriggerEnrollData>();
  record->enrollmentId = takeEnrollmentId(*adapt);
  record->origin = kEnrollmentAdded;
  TriggerEnrollStats& stats = allocateArray(record->stats, record->statsCount, 1).front();
  stats.score = input->recording->score;
  stats.time = input->recording->time;
  code = addTriggerEnrollment(adapt, kAdaptTriggerTask, task, task->recog.get(), settingsOf(*task), input->recording,
                              record.get());
  if (code != kAdaptOk) return code;
  const std::span enrollments =
      resizeArray(user->enrollments, user->enrollmentCount, size_t{user->enrollmentCount} + 1);
  moveRecord(enrollments.back(), std::move(record));
  input->recording->id = static_cast<int32_t>(enrollments.back().enrollmentId);
  traceEnrollment(adapt, "Done adding trigger enrollment:\n", enrollments.back());
  return kAdaptOk;
}

AdaptRC Adapt_enrollmentReplace(adaptObject* adapt, const char* taskName, const char* userName,
                                const EnrollmentInputHolder* input, int32_t enrollmentId) {
  if (!adapt || !taskName || !userName || !input || !input->recording) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_enrollmentAdd() with NULL pointer(s)");
  }
  if (Adapt_tracing(adapt)) {
    printOut("Adding enrollment to task '%s' and user '%s'\n", taskName, userName);
    printOut("\t\tREPLACING ENROLLMENT DATA with ID %d\n", enrollmentId);
  }
  AdaptRC code = kAdaptOk;
  TriggerTask* task = enrollTaskOf(adapt, taskName, *input, code);
  TriggerUser* user = task ? userOf(adapt, *task, userName, code) : nullptr;
  if (!user) return code;
  if (user->enrollmentCount == 0 || !user->enrollments) {
    return Adapt_fail(adapt, kAdaptNothingToReplace, "Can't replace enrollment since none exist");
  }
  TriggerEnrollData* replaced = nullptr;
  code = replaceTriggerEnrollment(adapt, kAdaptTriggerTask, task, task->recog.get(), settingsOf(*task),
                                  input->recording, &replaced, user, enrollmentId);
  if (code != kAdaptOk) return code;
  input->recording->id = static_cast<int32_t>(replaced->enrollmentId);
  traceEnrollment(adapt, "Done replacing trigger enrollment:\n", *replaced);
  return kAdaptOk;
}

AdaptRC Adapt_enrollmentRemove(adaptObject* adapt, const char* taskName, const char* userName, int32_t enrollmentId) {
  if (!adapt || !taskName || !userName) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_enrollmentRemove() with NULL pointer(s)");
  }
  if (enrollmentId < 0) {
    return Adapt_fail(adapt, kAdaptInvalidEnrollmentId, "called Adapt_enrollmentRemove() with invalid enrollmentID");
  }
  if (Adapt_tracing(adapt)) {
    printOut("Removing enrollment ID %d from task '%s' and user '%s'\n", enrollmentId, taskName, userName);
    printOut("\t\tREMOVING ENROLLMENT DATA!\n");
  }
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findUsersTask(adapt, taskName, "removing enrollment from unknown task type", code);
  TriggerUser* user = task ? userOf(adapt, *task, userName, code) : nullptr;
  if (!user) return code;
  return removeTriggerEnrollment(adapt, user, enrollmentId);
}

AdaptRC Adapt_enrollmentInfo(adaptObject* adapt, const char* taskName, const char* userName,
                             Owned<EnrollmentInfoList>* out) {
  if (!adapt || !taskName || !userName || !out) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_enrollmentList() with NULL pointer(s)");
  }
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findUsersTask(adapt, taskName, "getting enrollment info from unknown task type", code);
  const TriggerUser* user = task ? userOf(adapt, *task, userName, code) : nullptr;
  if (!user) return code;
  return getTriggerEnrollmentInfo(adapt, user, task, out);
}

AdaptRC Adapt_enrollmentInfoDestroy(Owned<EnrollmentInfoList>) { return kAdaptOk; }

AdaptRC Adapt_enrollmentSaveIntoObject(adaptObject* adapt, const char* taskName, const char* userName,
                                       int32_t enrollmentId, RecordPtr<SavedEnrollments>* out) {
  if (out) out->reset();
  if (!adapt || !taskName || !userName || !out) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userSaveIntoObject() with NULL pointer(s)");
  }
  if (Adapt_tracing(adapt)) {
    printOut("Saving enrollment %d from user '%s', task '%s'\n", enrollmentId, userName, taskName);
  }
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findUsersTask(adapt, taskName, "adding enrollment to unknown task type", code);
  if (!task) return code;
  // A set that fails half-way is freed with what it holds.
  RecordPtr<SavedEnrollments> saved = newRecord<SavedEnrollments>();
  saved->taskCrc = task->crc;
  code = triggerUserEnrollSave(adapt, task->users.get(), userName, enrollmentId, saved.get());
  if (code != kAdaptOk) return code;
  *out = std::move(saved);
  return kAdaptOk;
}

AdaptRC Adapt_enrollmentLoad(adaptObject* adapt, const char* taskName, const char* userName,
                             const SavedEnrollments* saved, Vector<uint32_t>* ids, uint32_t* count) {
  if (ids) ids->clear();
  if (count) *count = 0;
  if (!adapt || !taskName || !userName || !saved) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_userLoad() with NULL pointer(s)");
  }
  if (Adapt_tracing(adapt)) printOut("Loading enrollment data into task '%s', user '%s'\n", taskName, userName);
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findUsersTask(adapt, taskName, "adding enrollment data to unknown task type", code);
  if (!task || !userOf(adapt, *task, userName, code)) return code;
  if (saved->taskCrc != task->crc) {
    code = Adapt_fail(adapt, kAdaptForeignData, "task identifiers don't match; can't load enrollments");
    printOut("%u vs %u\n", saved->taskCrc, task->crc);
    return code;
  }
  Vector<uint32_t> loaded;
  code = triggerUserEnrollLoad(adapt, task->users.get(), userName, saved, &loaded);
  if (count) *count = static_cast<uint32_t>(loaded.size());
  if (ids) *ids = std::move(loaded);
  return code;
}

AdaptRC Adapt_enrollmentObjectDestroy(SavedEnrollments* object) {
  return destroyObject<SavedEnrollments>(object, "Adapt_enrollmentObjectDestroy");
}

AdaptRC Adapt_enrollmentObjectDestroy1(SavedEnrollments1* object) {
  return destroyObject<SavedEnrollments1>(object, "Adapt_enrollmentObjectDestroy1");
}

StatusOr<RecordPtr<SavedEnrollments>> convertEnrollments(adaptObject* adapt, const SavedEnrollments1& object) {
  return convertObject<SavedEnrollments>(adapt, object, triggerEnrollDataConvert1to2);
}

StatusOr<RecordPtr<SavedEnrollments1>> convertEnrollments(adaptObject* adapt, const SavedEnrollments& object) {
  return convertObject<SavedEnrollments1>(adapt, object, triggerEnrollDataConvert2to1);
}

RecordPtr<SavedEnrollments> Adapt_enrollmentObjectConvert1to2(adaptObject* adapt, const SavedEnrollments1* object) {
  return convertOrNull(adapt, object, "Error: can't convert NULL enrollment object 1 -> 2");
}

RecordPtr<SavedEnrollments1> Adapt_enrollmentObjectConvert2to1(adaptObject* adapt, const SavedEnrollments* object) {
  return convertOrNull(adapt, object, "Error: can't convert NULL enrollment object 2 -> 1");
}

AdaptRC Adapt_enrollmentCheck(adaptObject* adapt, const char* taskName, const char* userName,
                              Owned<EnrollmentCheckHolder>* out) {
  if (out) out->reset();
  if (!adapt || !taskName || !userName || !out) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_enrollmentCheck() with NULL pointer(s)");
  }
  traceCheckStart(adapt, "ENROLLMENT CHECKS");
  if (Adapt_tracing(adapt)) printOut("Checking enrollments for task '%s' and user '%s'\n", taskName, userName);
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findUsersTask(adapt, taskName, "checking enrollment of unknown task type", code);
  TriggerUser* user = task ? userOf(adapt, *task, userName, code) : nullptr;
  if (!user) return code;
  auto holder = makeOwned<EnrollmentCheckHolder>();
  code = enrollmentCheckTrigger(adapt, task, user, 0, &holder->result);
  if (code != kAdaptOk) return code;
  if (Adapt_tracing(adapt)) printOut("%s", kEquals);
  if (holder->result) *out = std::move(holder);
  return kAdaptOk;
}

AdaptRC Adapt_enrollmentQuickCheck(adaptObject* adapt, const char* taskName, const int16_t* samples,
                                   uint32_t sampleCount, uint16_t sampleRate, uint16_t level,
                                   Owned<EnrollmentCheckHolder>* out) {
  if (out) out->reset();
  if (!adapt || !taskName || !out) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_enrollmentQuickCheck() with NULL pointer(s)");
  }
  traceCheckStart(adapt, "ENROLLMENT QUICK CHECKS");
  if (Adapt_tracing(adapt)) printOut("Quick-Checking enrollment waveform for task '%s'\n", taskName);
  AdaptRC code = kAdaptOk;
  TriggerTask* task = findTriggerTask(adapt, taskName, code, nullptr, "checking enrollment of unknown task type");
  if (!task) return code;
  auto holder = makeOwned<EnrollmentCheckHolder>();
  code = enrollmentQuickCheckTrigger(adapt, task, samples, sampleCount, sampleRate, level, &holder->result);
  if (code != kAdaptOk) return code;
  if (Adapt_tracing(adapt)) printOut("%s", kEquals);
  if (holder->result) *out = std::move(holder);
  return kAdaptOk;
}

AdaptRC Adapt_enrollmentCheckForce(adaptObject* adapt, const char* taskName, const char* userName, const void*) {
  if (!adapt || !taskName || !userName) {
    return Adapt_fail(adapt, kAdaptMissing, "called Adapt_enrollmentCheckForce() with NULL pointer(s)");
  }
  traceCheckStart(adapt, "ENROLLMENT CHECKS");
  if (Adapt_tracing(adapt)) {
    printOut("Forced checking enrollments of for task '%s' and user '%s'\n", taskName, userName);
  }
  AdaptRC code = kAdaptOk;
  const TriggerTask* task = findUsersTask(adapt, taskName, "checking enrollment of unknown task type", code);
  TriggerUser* user = task ? userOf(adapt, *task, userName, code) : nullptr;
  if (!user) return code;
  for (TriggerEnrollData& enrollment : std::span(user->enrollments, user->enrollments ? user->enrollmentCount : 0)) {
    if (enrollment.statsCount == 0 || !enrollment.stats) {
      return Adapt_fail(adapt, kAdaptInternal, "no stats data available for user");
    }
    // Forcing sets bit 0, the bit that continuous adaptation sets too.
    enrollment.stats[0].enrollFlags |= kEnrollFromContinuousAdaptation;
  }
  return kAdaptOk;
}

AdaptRC Adapt_enrollmentCheckDestroy(adaptObject*, Owned<EnrollmentCheckHolder>) {
  // No check makes a result, so a holder never carries one.
  return kAdaptOk;
}

}  // namespace vrn
