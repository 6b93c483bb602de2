// Users enrolled from recordings of the tone phrases, saved and brought back into a new adapt object: straight from
// the adapt calls, and as container objects in their packed form, by which a product keeps them across a restart.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "core/container/codec.h"
#include "core/container/object.h"
#include "dsp/features/feature_context.h"
#include "support/random_record.h"
#include "support/recordings.h"
#include "support/tone_spotter.h"
#include "task/data/record_copies.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_enrollments.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/output_model.h"
#include "task/trigger/saved_users.h"
#include "task/trigger/task_params.h"
#include "task/trigger/user_list.h"

namespace vrn::test {
namespace {

using testing::ElementsAre;

constexpr const char* kTask = "tones";

// A task of the tone phrases in an adapt object of its own, whose features are the net's three-frame windows.
struct Enrolling {
  Enrolling() {
    parts.enrollOverWindows(*context);
    data = parts.build();
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, kTask, &holder), kAdaptOk) << adapt->errorText();
  }

  void enroll(const char* user, std::string_view phones, uint32_t time) const {
    Samples samples = speakTones(phones);
    TriggerEnrollInput recording{};
    recording.sampleCount = static_cast<uint32_t>(samples.size());
    recording.samples = samples.data();
    recording.sampleRate = kRecordingRate;
    recording.score = kNoEnrollScore;
    recording.time = time;
    const EnrollmentInputHolder input{kAdaptTriggerTask, &recording};
    ASSERT_EQ(Adapt_enrollmentAdd(adapt.get(), kTask, user, &input), kAdaptOk) << adapt->errorText();
  }

  std::vector<std::string> users() const {
    uint16_t count = 0;
    Vector<String> names;
    Vector<uint16_t> enrollments;
    EXPECT_EQ(Adapt_userInfo(adapt.get(), kTask, &count, &names, &enrollments), kAdaptOk);
    std::vector<std::string> listed;
    for (size_t i = 0; i < names.size(); ++i)
      listed.push_back(std::string(names[i]) + ":" + std::to_string(enrollments[i]));
    return listed;
  }

  RecordPtr<SavedUsers> savedUsers() const {
    RecordPtr<SavedUsers> saved;
    EXPECT_EQ(Adapt_userSaveIntoObject(adapt.get(), kTask, nullptr, &saved), kAdaptOk) << adapt->errorText();
    return saved;
  }

  RecordPtr<fcontextObC> context = fcontextDefCreate(16, 1, 1);
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data;
  AdaptPtr adapt = newAdapt();
};

// Ann with two recordings and Bob with one, each a phrase the tone spotter knows.
const Enrolling& enrolled() {
  static const Enrolling* const tones = [] {
    auto* made = new Enrolling;
    for (const char* user : {"ann", "bob"}) EXPECT_EQ(Adapt_userAdd(made->adapt.get(), kTask, user), kAdaptOk);
    made->enroll("ann", "...goon.....", 1700000000);
    made->enroll("ann", "....goon....", 1700000001);
    made->enroll("bob", "..goon......", 1700000002);
    return made;
  }();
  return *tones;
}

// The record as a framed container object, and the object read back from those bytes by the name of its type.
template <typename Record>
RecordPtr<Record> throughObject(const Record& record) {
  Vector<uint8_t> bytes;
  EXPECT_TRUE(packObject(*makeObject(cloneRecord(record)), bytes).ok());
  StatusOr<RcPtr<CntrObj>> object = unpackObject(bytes);
  if (!object.ok()) {
    ADD_FAILURE() << object.status().message();
    return nullptr;
  }
  const Record* read = (*object)->as<Record>();
  EXPECT_TRUE(read) << (*object)->typeName();
  return read ? cloneRecord(*read) : nullptr;
}

TEST(SavedUsers, EnrolledUsersComeBackWholeThroughTheAdaptCallsAndAsContainerObjects) {
  const Enrolling& before = enrolled();
  EXPECT_THAT(before.users(), ElementsAre("ann:2", "bob:1"));
  const RecordPtr<SavedUsers> saved = before.savedUsers();
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->count, 2);
  ASSERT_EQ(saved->users[0].enrollmentCount, 2u);
  ASSERT_GT(saved->users[0].enrollments[0].featCount, 0u);

  const RecordPtr<SavedUsers> read = throughObject(*saved);
  ASSERT_TRUE(read);
  for (const SavedUsers* given : {saved.get(), read.get()}) {
    const Enrolling after;
    ASSERT_EQ(Adapt_userLoad(after.adapt.get(), kTask, given), kAdaptOk) << after.adapt->errorText();
    EXPECT_THAT(after.users(), ElementsAre("ann:2", "bob:1"));
    const RecordPtr<SavedUsers> again = after.savedUsers();
    ASSERT_TRUE(again);
    EXPECT_TRUE(packed(*again) == packed(*saved));
  }
}

TEST(SavedUsers, EnrollmentsComeBackWholeThroughTheAdaptCallsAndAsContainerObjects) {
  const Enrolling& before = enrolled();
  RecordPtr<SavedEnrollments> saved;
  ASSERT_EQ(Adapt_enrollmentSaveIntoObject(before.adapt.get(), kTask, "ann", kAllEnrollments, &saved), kAdaptOk);
  ASSERT_EQ(saved->count, 2);
  const RecordPtr<SavedEnrollments> read = throughObject(*saved);
  ASSERT_TRUE(read);
  EXPECT_TRUE(packed(*read) == packed(*saved));

  for (const SavedEnrollments* given : {saved.get(), read.get()}) {
    const Enrolling after;
    ASSERT_EQ(Adapt_userAdd(after.adapt.get(), kTask, "ann"), kAdaptOk);
    Vector<uint32_t> ids;
    uint32_t count = 0;
    ASSERT_EQ(Adapt_enrollmentLoad(after.adapt.get(), kTask, "ann", given, &ids, &count), kAdaptOk)
        << after.adapt->errorText();
    // A new adapt object hands out IDs from 0 again, as Ann's recordings had them.
    EXPECT_THAT(std::vector<uint32_t>(ids.begin(), ids.end()), ElementsAre(0, 1));
    RecordPtr<SavedEnrollments> again;
    ASSERT_EQ(Adapt_enrollmentSaveIntoObject(after.adapt.get(), kTask, "ann", kAllEnrollments, &again), kAdaptOk);
    EXPECT_TRUE(packed(*again) == packed(*saved));
  }
}

// The other records that a task hands out to be kept: its adjustable parameters and its output model.
TEST(SavedUsers, SavedParametersAndTheOutputModelReadBackAsContainerObjects) {
  const Enrolling& before = enrolled();
  RecordPtr<TaskParamsHolder> params;
  ASSERT_EQ(taskParamsSaveIntoObject(before.adapt.get(), kTask, params), kAdaptOk);
  const RecordPtr<TaskParamsHolder> readParams = throughObject(*params);
  ASSERT_TRUE(readParams);
  EXPECT_TRUE(packed(*readParams) == packed(*params));
  const Enrolling after;
  EXPECT_EQ(taskParamsLoad(after.adapt.get(), kTask, readParams.get()), kAdaptOk) << after.adapt->errorText();

  RecordPtr<ModelTrig> model;
  ASSERT_EQ(adaptTrig_modelGet(before.adapt.get(), 0, -1, model), kAdaptOk);
  const RecordPtr<ModelTrig> readModel = throughObject(*model);
  ASSERT_TRUE(readModel);
  EXPECT_TRUE(packed(*readModel) == packed(*model));
}

}  // namespace
}  // namespace vrn::test
