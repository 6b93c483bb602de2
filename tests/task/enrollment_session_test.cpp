// A wake-word model that enrols its users as it runs, driven only through the C interface: an enrollment element over
// the adapt glue sits in front of a phrase-spotting bin, whose model it replaces with its own task's.
#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dsp/features/feature_context.h"
#include "session/session_rig.h"
#include "support/tone_spotter.h"
#include "task/glue/adapt_glue.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_enrollments.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/saved_users.h"

namespace vrn::test {
namespace {

constexpr const char* kTask = "tones";
constexpr Range kScopes{0, 2, "%s must be 0, 1 or 2, not %i."};

// Makes a trigger task of the task data in "config", lifting older layouts as they arrive. While "user" names
// somebody, the audio that passes is that user's recording, which is enrolled when the run stops; then every user is
// saved into "enrollment" and "enrolled" is raised. Users that "enrollment" was given from outside, as a saved session
// gives them, replace the task's users when the next run starts, and are saved again from the task. Writing "re-adapt"
// installs the task's combined model, with the value as the scope, into the bin "spot".
class EnrollProbe final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::ChannelCopy, "enroll-probe", "test enrollment over the adapt glue"};

  static constexpr auto settings() {
    using Self = EnrollProbe;
    return settingTable(setting<&Self::setTaskData>(Key::Config), Setting(Key::Enrollment), Setting(Key::Enrolled),
                        setting<&Self::setUser>(Key::User), setting<&Self::install>(Key::ReAdapt).within(kScopes),
                        result<&Self::userCount>(Key::UserCount), result<&Self::enrollmentCount>(Key::EnrollmentCount));
  }

  // While set, task data is kept as it is written, so that a model can be saved holding an older layout.
  static inline bool keepAsWritten = false;
  static inline int writes = 0;

  ~EnrollProbe() override { Adapt_destroy(adapt_); }

 private:
  Status init() override { return declare({input("chan:0", sizeof(int16_t)), output("chan:1", sizeof(int16_t))}); }

  Status push(PortSpan inputs, PortSpan outputs) override {
    DataFlowPort& in = inputs[0];
    DataFlowPort& out = outputs[0];
    in.moved = out.moved = std::min(in.available, out.available);
    const auto* samples = static_cast<const int16_t*>(in.data);
    std::copy_n(samples, in.moved, static_cast<int16_t*>(out.data));
    if (!user_.empty()) recording_.insert(recording_.end(), samples, samples + in.moved);
    return DataFlowRC::Ok;
  }

  Status onEvent(DataFlowEvent event) override {
    if (event == DataFlowEvent::RunStart) return restoreUsers();
    return event == DataFlowEvent::RunStop && !user_.empty() ? enroll() : Status();
  }

  Status restoreUsers() {
    RcPtr<CntrObj> context;
    const SavedUsers* saved = savedUsers(context);
    if (!adapt_ || context == known_) return DataFlowRC::Ok;
    if (const AdaptRC code = Adapt_userDestroy(adapt_, kTask, nullptr)) return adaptFailure("Adapt_userDestroy", code);
    if (saved) {
      if (const AdaptRC code = Adapt_userLoad(adapt_, kTask, saved)) return adaptFailure("Adapt_userLoad", code);
    }
    return saveUsers(nullptr);
  }

  Status saveUsers(const char* handlerKey) {
    int32_t status = 0;
    const bool saved = dataFlowSaveEnrollmentContext(flow(), adapt_, kTask, handlerKey, &status) != 0;
    savedUsers(known_);
    return saved ? Status() : Status(static_cast<DataFlowRC>(status));
  }

  Status setTaskData(const RcPtr<CntrObj>& object) {
    ++writes;
    if (keepAsWritten) return slot_ = object, DataFlowRC::Ok;
    // A step writes the lifted object again, which comes back here before this call ends.
    const RcPtr<CntrObj> before = slot_;
    RcPtr<CntrObj> slot = before;
    const TaskDataTrig11* data = data_;
    VRN_TRY(dataFlowUpgradeTaskData(flow(), Key::Config, object, data, slot));
    if (slot == before) return DataFlowRC::Ok;  // Lifted by that write, or the same object again.

    // The task reads the data that it was made from.
    Adapt_destroy(std::exchange(adapt_, nullptr));
    known_ = nullptr;
    slot_ = std::move(slot);
    data_ = data;
    if (!data_) return DataFlowRC::Ok;
    if (const AdaptRC code = Adapt_create(&adapt_)) return adaptFailure("Adapt_create", code);
    adapt_->verbosity = 0;
    TaskDataHolder holder{kAdaptTriggerTask, const_cast<TaskDataTrig11*>(data_)};
    if (const AdaptRC code = Adapt_taskCreate(adapt_, kAdaptTriggerTask, kTask, &holder)) {
      return adaptFailure("Adapt_taskCreate", code);
    }
    return DataFlowRC::Ok;
  }

  Status setUser(const String& name) {
    recording_.clear();
    user_ = name.c_str();
    if (user_.empty()) return DataFlowRC::Ok;
    VRN_TRY(requireTask());
    const AdaptRC code = Adapt_userAdd(adapt_, kTask, user_.c_str());
    return code == kAdaptOk ? Status() : adaptFailure("Adapt_userAdd", code);
  }

  Status enroll() {
    const std::string user = std::exchange(user_, {});
    std::vector<int16_t> samples = std::exchange(recording_, {});
    VRN_TRY(requireTask());
    TriggerEnrollInput recording{};
    recording.sampleCount = static_cast<uint32_t>(samples.size());
    recording.samples = samples.data();
    recording.sampleRate = kRecordingRate;
    recording.score = kNoEnrollScore;
    recording.time = 1700000000;
    const EnrollmentInputHolder input{kAdaptTriggerTask, &recording};
    if (const AdaptRC code = Adapt_enrollmentAdd(adapt_, kTask, user.c_str(), &input)) {
      return adaptFailure("Adapt_enrollmentAdd", code);
    }
    return saveUsers(keyName(Key::Enrolled));
  }

  Status install(int32_t scope) {
    VRN_TRY(requireTask());
    Element* spot = nullptr;
    VRN_TRY(dataFlowFindElement(dataFlowGetRoot(flow()), "spot", spot));
    const char* const tasks[] = {kTask};
    return dataFlowInstallCombinedModel(flow(), *spot, adapt_, tasks, static_cast<InstallScope>(scope));
  }

  // Of the users saved in "enrollment".
  Status userCount(int32_t& count) const {
    RcPtr<CntrObj> context;
    const SavedUsers* saved = savedUsers(context);
    count = saved ? saved->count : 0;
    return DataFlowRC::Ok;
  }

  Status enrollmentCount(int32_t& count) const {
    RcPtr<CntrObj> context;
    count = 0;
    if (const SavedUsers* saved = savedUsers(context)) {
      for (const TriggerUser& user : arrayOf(saved->users, saved->count)) {
        count += static_cast<int32_t>(user.enrollmentCount);
      }
    }
    return DataFlowRC::Ok;
  }

  const SavedUsers* savedUsers(RcPtr<CntrObj>& context) const {
    if (failed(dataFlowGetObject(flow(), Key::Enrollment, context))) dataFlowClearError(flow());
    return context ? context->as<SavedUsers>() : nullptr;
  }

  Status requireTask() const {
    return adapt_ ? Status() : fail(DataFlowRC::ConfigMissing, "There is no task data to enrol into.");
  }

  Status adaptFailure(const char* operation, AdaptRC code) const {
    dataFlowSetAdaptError(flow(), operation, static_cast<int16_t>(code), adapt_);
    return DataFlowRC::Failed;
  }

  RcPtr<CntrObj> slot_;   // Outlives the task made from it.
  RcPtr<CntrObj> known_;  // The users that the task holds, as they were last saved.
  const TaskDataTrig11* data_ = nullptr;
  adaptObject* adapt_ = nullptr;
  std::string user_;
  std::vector<int16_t> recording_;
};

// The tone spotter in a bin of the parts that an install writes to, "fex", "ctx", "net" and "search", followed by SNR
// and speaker-score qualifiers. Its net hears nothing until a model is installed, and its own search is operating
// point 1 while the bin's default is 0, where an install puts its search.
void addSpottingBin(ModelBuilder& model) {
  BinBuilder spot = model.addBin("spot");
  RecordPtr<DnnC> deaf = toneNet();
  std::fill_n(deaf->weights, deaf->nWeights, INT8_MIN);
  RecordPtr<Names> names = toneNames();
  RcPtr<CntrObj> search = makeObject(toneSearch(*names));
  addToneSpotter(spot, makeObject(toneFilterBank()), makeObject(std::move(deaf)), makeObject(std::move(names)),
                 std::move(search), {.features = "fex", .window = "ctx", .net = "net", .decoder = "search"});
  spot.add("epq", "spotfilter-epq", {{"enable", 0}, {"min-snr", 0}});
  spot.add("sv", "spotfilter-svscore", {{"threshold", 0}});
  spot.add("results", "spotfilter-callback", {{"pass-through", 0}});
  spot.chain({"search", "epq", "sv", "results"});
  spot.expose("fex", {"samples-per-second", "sample-count"});
  spot.map("delay", Key::Delay, "search.delay").map("score-offset", Key::ScoreOffset, "search.score-offset");
  spot.map("operating-point", Key::OperatingPoint, "search.operating-point");
  spot.map("epq", Key::Enable, "epq.enable").map("epq-min-snr", Key::MinSnr, "epq.min-snr");
  spot.map("sv-threshold", Key::Threshold, "sv.threshold");
  spot.check(dataFlowMapSetting(spot.flow(), "default-operating-point", Key::ConfigInt32, nullptr));
  spot.set("default-operating-point", 0);
}

// audio-pcm -> "enroll" -> "spot", with the given task data kept as it is.
std::string enrollingModel(RcPtr<CntrObj> taskData) {
  dataFlowRegisterAll();
  registerElement<EnrollProbe>("registerEnrollProbe");
  ModelBuilder model("phrasespot");
  model.input("audio-pcm");
  EnrollProbe::keepAsWritten = true;
  model.add("enroll", "enroll-probe", {{"config", std::move(taskData)}});
  EnrollProbe::keepAsWritten = false;
  addSpottingBin(model);
  model.chain({"audio-pcm", "enroll", "spot"});
  model.map("^result", Key::Callback, "spot.results.callback").map("^enrolled", Key::Callback, "enroll.enrolled");
  model.expose("spot.results", {"text", "word-iterator"});
  return model.bytes();
}

using Words = std::vector<std::string>;

Words hear(VrnSession session, const Samples& samples) {
  Words heard;
  noteWords(session, heard);
  EXPECT_EQ(vrnPush(session, "audio-pcm", samples.data(), samples.size() * sizeof(int16_t)), VRN_RC_OK);
  EXPECT_EQ(vrnStop(session), VRN_RC_OK);
  vrnSetHandler(session, "^result", nullptr);
  return heard;
}

TEST(EnrollmentSession, OlderTaskDataIsLiftedInstallsItsModelThatSpotsAndEnrolsUsersWhoCannotBeInstalledUnadapted) {
  ToneTaskParts parts;
  const RecordPtr<fcontextObC> context = fcontextDefCreate(16, 1, 1);
  parts.enrollOverWindows(*context);
  parts.searchParams[5] = static_cast<uint32_t>(-24);  // The least SNR that still turns the qualifier on.
  const AdaptPtr adapt = newAdapt();
  RecordPtr<TaskDataTrig5> older = taskDataLayout5(adapt.get(), *parts.build());
  ASSERT_TRUE(older) << adapt->errorText();
  const std::string file = enrollingModel(makeObject(std::move(older)));
  ASSERT_NE(file.find("adapt/taskDataTrig5"), std::string::npos);

  EnrollProbe::writes = 0;
  const TestSession session;
  ASSERT_EQ(vrnLoad(session, streamOver(file)), VRN_RC_OK) << session.error();
  EXPECT_EQ(EnrollProbe::writes, 7);  // The object loaded, and one write for each step from layout 5 to 11.
  const std::string saved = session.saved(VRN_SAVE_MODEL);
  EXPECT_NE(saved.find("adapt/taskDataTrig11"), std::string::npos);
  EXPECT_EQ(saved.find("adapt/taskDataTrig5"), std::string::npos);

  const Samples phrase = speakTones("...goon.....");
  EXPECT_EQ(hear(session, phrase), Words{}) << session.error();
  ASSERT_EQ(vrnSetInt(session, "enroll.re-adapt", 0), VRN_RC_OK) << session.error();
  double value = 0;
  int point = -1;
  EXPECT_EQ(vrnGetInt(session, "spot.operating-point", &point), VRN_RC_OK);
  EXPECT_EQ(point, 0);
  EXPECT_EQ(vrnGetDouble(session, "spot.epq-min-snr", &value), VRN_RC_OK);
  EXPECT_EQ(value, -24);
  EXPECT_EQ(vrnGetInt(session, "spot.epq", &point), VRN_RC_OK);
  EXPECT_EQ(point, 1);
  EXPECT_EQ(vrnGetDouble(session, "spot.sv-threshold", &value), VRN_RC_OK);
  EXPECT_EQ(value, 0.5);
  EXPECT_EQ(hear(session, phrase), (Words{"go", "on"})) << session.error();

  int enrolled = 0;
  vrnSetHandler(session, "^enrolled", callbackOf([&](VrnSession) { return ++enrolled, VRN_RC_OK; }));
  ASSERT_EQ(vrnSetString(session, "enroll.user", "ann"), VRN_RC_OK) << session.error();
  hear(session, phrase);
  EXPECT_EQ(session.error(), "");
  EXPECT_EQ(enrolled, 1);
  int count = 0;
  EXPECT_EQ(vrnGetInt(session, "enroll.user-count", &count), VRN_RC_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(vrnGetInt(session, "enroll.enrollment-count", &count), VRN_RC_OK);
  EXPECT_EQ(count, 1);

  EXPECT_EQ(vrnSetInt(session, "enroll.re-adapt", 0), VRN_RC_FAILED);
  EXPECT_THAT(session.error(), testing::HasSubstr("enroll: Adapt_modelCombine() failed with code 13 ("));
}

// Ann and Bob enrol in one session, which is saved as what it has learnt; that file brings them back into the task of
// a new session, which spots as the first did and saves the users to the same bytes.
TEST(EnrollmentSession, EnrolledUsersComeBackFromASavedRuntime) {
  ToneTaskParts parts;
  const RecordPtr<fcontextObC> context = fcontextDefCreate(16, 1, 1);
  parts.enrollOverWindows(*context);
  parts.searchParams[5] = static_cast<uint32_t>(-24);
  const std::string file = enrollingModel(makeObject(parts.build()));
  const Samples phrase = speakTones("...goon.....");
  const auto counts = [](const TestSession& session) {
    int users = -1;
    int enrollments = -1;
    EXPECT_EQ(vrnGetInt(session, "enroll.user-count", &users), VRN_RC_OK);
    EXPECT_EQ(vrnGetInt(session, "enroll.enrollment-count", &enrollments), VRN_RC_OK);
    return std::pair{users, enrollments};
  };

  std::string runtime;
  {
    const TestSession first;
    ASSERT_EQ(vrnLoad(first, streamOver(file)), VRN_RC_OK) << first.error();
    // The task's own model goes in while nobody has enrolled, as users who are not adapted cannot be installed.
    ASSERT_EQ(vrnSetInt(first, "enroll.re-adapt", 0), VRN_RC_OK) << first.error();
    for (const char* user : {"ann", "bob"}) {
      ASSERT_EQ(vrnSetString(first, "enroll.user", user), VRN_RC_OK) << first.error();
      hear(first, phrase);
      ASSERT_EQ(first.error(), "");
    }
    EXPECT_EQ(counts(first), std::pair(2, 2));
    EXPECT_EQ(hear(first, phrase), (Words{"go", "on"})) << first.error();
    runtime = first.saved(VRN_SAVE_RUNTIME);
    ASSERT_NE(runtime.find("adapt/adaptUser6"), std::string::npos);
  }

  const TestSession next;
  ASSERT_EQ(vrnLoad(next, streamOver(file)), VRN_RC_OK) << next.error();
  ASSERT_EQ(vrnLoad(next, streamOver(runtime)), VRN_RC_OK) << next.error();
  EXPECT_EQ(counts(next), std::pair(2, 2));
  ASSERT_EQ(vrnSetInt(next, "enroll.re-adapt", 0), VRN_RC_OK) << next.error();
  EXPECT_EQ(hear(next, phrase), (Words{"go", "on"})) << next.error();
  // That run put the users into the task, from which they are saved again.
  EXPECT_TRUE(next.saved(VRN_SAVE_RUNTIME) == runtime);
  EXPECT_EQ(vrnSetString(next, "enroll.user", "ann"), VRN_RC_FAILED);
  EXPECT_THAT(next.error(), testing::HasSubstr("user with name 'ann' already exists"));
  ASSERT_EQ(vrnSetString(next, "enroll.user", "cy"), VRN_RC_OK) << next.error();
  hear(next, phrase);
  EXPECT_EQ(next.error(), "");
  EXPECT_EQ(counts(next), std::pair(3, 3));
}

}  // namespace
}  // namespace vrn::test
