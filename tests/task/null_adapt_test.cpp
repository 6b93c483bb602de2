// Every operation that works in an adapt object refuses a null one with code 6, beside arguments that would otherwise
// succeed. Those that report their failures say so on standard output, as there is no object to keep the message.
#include <gmock/gmock.h>

#include <functional>
#include <set>
#include <string>

#include "support/console_capture.h"
#include "support/random_record.h"
#include "task/data/record_copies.h"
#include "task/enrollment_fixture.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_enrollments.h"
#include "task/trigger/adapt_models.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/enrollment_maintenance.h"
#include "task/trigger/output_model.h"
#include "task/trigger/task_params.h"
#include "task/trigger/user_list.h"
#include "task/trigger/user_versions.h"

namespace vrn::test {
namespace {

using testing::StartsWith;

TEST(NullAdapt, EveryOperationOnATaskRefusesANullAdaptObject) {
  ToneTaskParts parts;
  const RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  const AdaptPtr adapt = newAdapt();
  ASSERT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk);
  ASSERT_EQ(Adapt_userAdd(adapt.get(), "tones", "ann"), kAdaptOk);
  TriggerTask& task = *triggerTaskAt(*adapt, 0);
  TriggerUserList& list = *task.users;
  TriggerUser& ann = list.slots[0];
  fillEnrollment(allocateArray(ann.enrollments, ann.enrollmentCount, 1).front(), 0);

  RecordPtr<SavedUsers> users;
  ASSERT_EQ(Adapt_userSaveIntoObject(adapt.get(), "tones", nullptr, &users), kAdaptOk);
  RecordPtr<SavedEnrollments> enrollments;
  ASSERT_EQ(Adapt_enrollmentSaveIntoObject(adapt.get(), "tones", "ann", kAllEnrollments, &enrollments), kAdaptOk);
  RecordPtr<ModelTrig> model;
  ASSERT_EQ(adaptTrig_modelGet(adapt.get(), 0, -1, model), kAdaptOk);
  const int16_t samples[160] = {};
  TriggerEnrollInput recording{};
  recording.sampleCount = 160;
  recording.samples = const_cast<int16_t*>(samples);
  recording.sampleRate = 16000;
  const EnrollmentInputHolder input{kAdaptTriggerTask, &recording};
  Vector<String> names;
  Vector<uint16_t> counts;
  uint16_t count = 0;
  float value = 0;
  Owned<ModelHolder> modelHolder;
  Owned<EnrollmentInfoList> info;
  Owned<EnrollmentCheckHolder> check;
  RecordPtr<SavedUsers> savedOut;
  RecordPtr<SavedEnrollments> enrollmentsOut;
  RecordPtr<ModelTrig> modelOut;
  const char* const tasks[] = {"tones"};
  const char* const nobody[] = {nullptr};
  float spot = 0;
  float sv = 0;
  const ScoreResult score{.spotScore = &spot, .svScore = &sv};
  TriggerEnrollData* replaced = nullptr;
  int32_t slot = 0;
  TriggerUser copy{};

  const std::pair<const char*, std::function<AdaptRC(adaptObject*)>> operations[] = {
      {"Adapt_taskCreate", [&](adaptObject* a) { return Adapt_taskCreate(a, kAdaptTriggerTask, "more", &holder); }},
      {"Adapt_taskDestroy", [&](adaptObject* a) { return Adapt_taskDestroy(a, "tones"); }},
      {"Adapt_taskGet", [&](adaptObject* a) { return Adapt_taskGet(a, "tones", 0, &value); }},
      {"Adapt_taskSet", [&](adaptObject* a) { return Adapt_taskSet(a, "tones", 0, 0.5F); }},
      {"Adapt_userAdd", [&](adaptObject* a) { return Adapt_userAdd(a, "tones", "bob"); }},
      {"Adapt_userRename", [&](adaptObject* a) { return Adapt_userRename(a, "tones", "ann", "bob"); }},
      {"Adapt_userDestroy", [&](adaptObject* a) { return Adapt_userDestroy(a, "tones", nullptr); }},
      {"Adapt_userForget", [&](adaptObject* a) { return Adapt_userForget(a, "tones", "ann"); }},
      {"Adapt_userRemember", [&](adaptObject* a) { return Adapt_userRemember(a, "tones", "ann"); }},
      {"Adapt_userInfo", [&](adaptObject* a) { return Adapt_userInfo(a, "tones", &count, &names, &counts); }},
      {"Adapt_userSaveIntoObject",
       [&](adaptObject* a) { return Adapt_userSaveIntoObject(a, "tones", nullptr, &savedOut); }},
      {"Adapt_userLoad", [&](adaptObject* a) { return Adapt_userLoad(a, "tones", users.get()); }},
      {"Adapt_enrollmentAdd", [&](adaptObject* a) { return Adapt_enrollmentAdd(a, "tones", "ann", &input); }},
      {"Adapt_enrollmentReplace",
       [&](adaptObject* a) { return Adapt_enrollmentReplace(a, "tones", "ann", &input, 0); }},
      {"Adapt_enrollmentRemove", [&](adaptObject* a) { return Adapt_enrollmentRemove(a, "tones", "ann", 0); }},
      {"Adapt_enrollmentInfo", [&](adaptObject* a) { return Adapt_enrollmentInfo(a, "tones", "ann", &info); }},
      {"Adapt_enrollmentSaveIntoObject",
       [&](adaptObject* a) { return Adapt_enrollmentSaveIntoObject(a, "tones", "ann", 0, &enrollmentsOut); }},
      {"Adapt_enrollmentLoad",
       [&](adaptObject* a) { return Adapt_enrollmentLoad(a, "tones", "ann", enrollments.get()); }},
      {"Adapt_enrollmentCheck", [&](adaptObject* a) { return Adapt_enrollmentCheck(a, "tones", "ann", &check); }},
      {"Adapt_enrollmentQuickCheck",
       [&](adaptObject* a) { return Adapt_enrollmentQuickCheck(a, "tones", samples, 160, 16000, 0, &check); }},
      {"Adapt_enrollmentCheckForce",
       [&](adaptObject* a) { return Adapt_enrollmentCheckForce(a, "tones", "ann", nullptr); }},
      {"Adapt_modelGet", [&](adaptObject* a) { return Adapt_modelGet(a, "tones", nullptr, modelHolder); }},
      {"Adapt_modelCombine", [&](adaptObject* a) { return Adapt_modelCombine(a, tasks, nobody, modelHolder); }},
      {"Adapt_modelAdapt", [&](adaptObject* a) { return Adapt_modelAdapt(a, "tones", "ann", 0, 1.0F); }},
      {"Adapt_modelUnadapt", [&](adaptObject* a) { return Adapt_modelUnadapt(a, "tones", "ann"); }},
      {"Adapt_modelScore", [&](adaptObject* a) { return Adapt_modelScore(a, model.get(), {}, nullptr, 0, score); }},
      {"adaptTrig_modelGet", [&](adaptObject* a) { return adaptTrig_modelGet(a, 0, -1, modelOut); }},
      {"adaptTrig_computeTaskCRC", [&](adaptObject* a) { return adaptTrig_computeTaskCRC(a, &task, &task.crc); }},
      {"triggerUserFind", [&](adaptObject* a) { return triggerUserFind(a, &list, "ann", true, &slot); }},
      {"triggerUserAdd", [&](adaptObject* a) { return triggerUserAdd(a, &task, &list, "bob", kUserActive, 0, &slot); }},
      {"triggerUserRename", [&](adaptObject* a) { return triggerUserRename(a, &task, &list, "ann", "bob", &slot); }},
      {"triggerUserRemoveFromList", [&](adaptObject* a) { return triggerUserRemoveFromList(a, &list, 0); }},
      {"triggerUserRemove", [&](adaptObject* a) { return triggerUserRemove(a, &list, "ann"); }},
      {"triggerUserSave", [&](adaptObject* a) { return triggerUserSave(a, &list, nullptr, users.get()); }},
      {"triggerUserLoad", [&](adaptObject* a) { return triggerUserLoad(a, &task, users.get()); }},
      {"triggerUserEnrollSave",
       [&](adaptObject* a) { return triggerUserEnrollSave(a, &list, "ann", kAllEnrollments, enrollments.get()); }},
      {"triggerUserEnrollLoad",
       [&](adaptObject* a) { return triggerUserEnrollLoad(a, &list, "ann", enrollments.get(), nullptr); }},
      {"triggerUserModelDestroy", [&](adaptObject* a) { return triggerUserModelDestroy(a, &ann); }},
      {"triggerUserDestroy", [&](adaptObject* a) { return triggerUserDestroy(a, &copy); }},
      {"removeTriggerEnrollment", [&](adaptObject* a) { return removeTriggerEnrollment(a, &ann, 0); }},
      {"replaceTriggerEnrollment",
       [&](adaptObject* a) {
         return replaceTriggerEnrollment(a, kAdaptTriggerTask, &task, task.recog.get(), nullptr, &recording, &replaced,
                                         &ann, 0);
       }},
      {"getTriggerEnrollmentInfo", [&](adaptObject* a) { return getTriggerEnrollmentInfo(a, &ann, &task, &info); }},
  };
  // The model operations and the engines of the user list give no message for a missing adapt object.
  const std::set<std::string_view> silent = {
      "Adapt_modelGet",        "Adapt_modelCombine",    "Adapt_modelAdapt",
      "Adapt_modelUnadapt",    "Adapt_modelScore",      "triggerUserFind",
      "triggerUserAdd",        "triggerUserRename",     "triggerUserRemoveFromList",
      "triggerUserRemove",     "triggerUserSave",       "triggerUserLoad",
      "triggerUserEnrollSave", "triggerUserEnrollLoad", "triggerUserModelDestroy",
      "triggerUserDestroy"};
  const std::string before = packed(*users);
  for (const auto& [name, call] : operations) {
    copy = {};
    ConsoleCapture console;
    EXPECT_EQ(call(nullptr), kAdaptMissing) << name;
    if (silent.contains(name)) {
      EXPECT_EQ(console.out, "") << name;
    } else {
      EXPECT_THAT(console.out, StartsWith("Error: ")) << name;
    }
  }
  // Nothing was changed on the way.
  RecordPtr<SavedUsers> after;
  ASSERT_EQ(Adapt_userSaveIntoObject(adapt.get(), "tones", nullptr, &after), kAdaptOk);
  EXPECT_TRUE(packed(*after) == before);
  EXPECT_EQ(adapt->errorText(), "");
}

}  // namespace
}  // namespace vrn::test
