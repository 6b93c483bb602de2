/*
 * Tests the layer between adapt objects and the elements of a data flow: lifting older task data,
 * saving users into a setting, installing a combined model, and reporting errors. Two test
 * elements take the place of real ones. The probe receives task data and enrollment contexts and
 * is the element on which errors are reported, while the targets in the bin "spot" store what an
 * install writes. The Glue fixture puts them in one model beside an adapt object with the task
 * "tones". Tests then read the settings back, or check that they are still unset, to see how far a
 * call got.
 */
#include "task/glue/adapt_glue.h"

#include <gmock/gmock.h>

#include <cmath>
#include <string>

#include "core/container/keyed_values.h"
#include "dsp/features/feature_context.h"
#include "support/element_rig.h"
#include "support/tone_spotter.h"
#include "task/data/record_copies.h"
#include "task/data/task_data.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_enrollments.h"
#include "task/trigger/adapt_tasks.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/saved_users.h"
#include "task/trigger/shared_objects.h"

namespace vrn::test {
namespace {

using testing::EndsWith;

// Holds task data in "config", lifting it as it arrives, and an enrollment context in "enrollment", as an enrollment
// element does.
class GlueProbe final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::ChannelCopy, "glue-probe", "test element over the adapt glue"};

  // Only the task data has a setter of its own; the other two are stored without any code of this
  // class.
  static constexpr auto settings() {
    return settingTable(setting<&GlueProbe::setTaskData>(Key::Config), Setting(Key::Enrollment),
                        Setting(Key::Enrolled));
  }
  // The cast to a reference throws if the element has another type, so a wrong name cannot go
  // unnoticed.
  static GlueProbe& of(Element& element) { return dynamic_cast<GlueProbe&>(element); }

  // While set, an object is kept as it is written, so that a model can be saved holding an older layout.
  static inline bool keepAsWritten = false;

  // Points to the current-layout record of the object in `slot`, and is null once the setting is
  // cleared. The element does not own it, and it is not updated while keepAsWritten is set.
  const TaskDataTrig11* data = nullptr;
  RcPtr<CntrObj> slot;
  // Counts every entry into setTaskData, including the writes made by the lifting itself.
  int writes = 0;

 private:
  Status init() override { return declare({input("chan:0", 1), output("chan:1", 1)}); }

  // An older layout is lifted by one step and written to the same setting again, so this method
  // runs once more for each step until the current layout arrives. Only then are `data` and `slot`
  // of use to a test.
  Status setTaskData(const RcPtr<CntrObj>& object) {
    ++writes;
    if (keepAsWritten) return slot = object, DataFlowRC::Ok;
    return dataFlowUpgradeTaskData(flow(), Key::Config, object, data, slot);
  }
};

// Keeps whatever a phrase-spotting element would be given.
class GlueTarget final : public Element {
 public:
  static constexpr ElementInfo kInfo{ElementClass::ChannelCopy, "glue-target", "test settings of a spotting part"};

  // No thresholds such as "epq-min-snr" are among these. Tests count on an install of everything
  // stopping there with SettingNotFound, so adding them would change the results.
  static constexpr auto settings() {
    return settingTable(Setting(Key::Config), Setting(Key::Names), Setting(Key::NnsvConfig), Setting(Key::Decide),
                        Setting(Key::UseExtras), Setting(Key::Any), Setting(Key::Garbage), Setting(Key::Nota),
                        Setting(Key::AbsBeam), Setting(Key::RelBeam), Setting(Key::LongPenalty),
                        Setting(Key::ShortPenalty), Setting(Key::Delay), Setting(Key::ScoreOffset),
                        Setting(Key::ContextAfter), Setting(Key::ContextBefore));
  }

 private:
  Status init() override { return declare({input("chan:0", 1), output("chan:1", 1)}); }
};

struct Glue {
  Glue() {
    // Both types must be registered before the rig can add elements by their type names.
    registerElement<GlueProbe>("registerGlueProbe");
    registerElement<GlueTarget>("registerGlueTarget");
    rig.add("probe", "glue-probe");
    BinBuilder spot = rig.addBin("spot");
    // An install finds its targets by these names: the tests read back "fex.config", "mod.config",
    // "ctx.context-before", "net.config" and "search.config".
    spot.add("fex", "glue-target").add("mod", "glue-target").add("ctx", "glue-target");
    spot.add("net", "glue-target").add("search", "glue-target");
    // Makes the two settings of the search reachable on the bin itself, as in "spot.delay".
    spot.map("delay", Key::Delay, "search.delay").map("score-offset", Key::ScoreOffset, "search.score-offset");
    // The older layouts hold neither reverberation nor the last enrollment entries.
    parts.in.noiseWaves = {};
    parts.enrollParams[20] = parts.enrollParams[21] = 0;
    parts.enrollParams[22] = UINT32_MAX;
    parts.in.enrollParams = parts.enrollParams;
    // Changes to the parts have to come before this call, since the task is created from the
    // record it builds.
    data = parts.build();
    TaskDataHolder holder = holderOf(*data);
    EXPECT_EQ(Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder), kAdaptOk);
  }
  Element& probe() const { return rig.element("probe"); }
  Element& spot() const { return rig.element("spot"); }
  // The flow keeps one error text for all its elements. It carries the name of the reporting
  // element, as in "probe: ...", so tests match only its end or a part of it.
  std::string errorText() const { return dataFlowGetErrorText(rig.flow()); }

  // adapt is declared last and so destroyed first, while the data that its task was created from
  // still exists.
  ModelRig rig;
  ToneTaskParts parts;
  RecordPtr<TaskDataTrig11> data;
  AdaptPtr adapt = newAdapt();
};

TEST(AdaptGlue, TaskDataOfAnOlderLayoutIsLiftedOneLayoutPerWriteToTheCurrentOne) {
  Glue g;
  // Takes the current data down to layout 5, so that the way back up has six steps.
  RecordPtr<TaskDataTrig5> t5 = taskDataLayout5(g.adapt.get(), *g.data);
  ASSERT_TRUE(t5) << g.adapt->errorText();
  GlueProbe& probe = GlueProbe::of(g.probe());
  g.rig.check(dataFlowSetObject(g.probe(), Key::Config, makeObject(std::move(t5))));
  EXPECT_EQ(probe.writes, 7);  // The object written, and one write for each of the six steps.
  ASSERT_TRUE(probe.data);
  RcPtr<CntrObj> held;
  g.rig.check(dataFlowGetObject(g.probe(), Key::Config, held));
  // The setting and the probe must agree on the record, which shows that the setting holds the
  // lifted object and not the one written.
  EXPECT_EQ(held->data(), probe.data);
  // The lifted data makes the same task as the data it came from.
  TaskDataHolder holder{kAdaptTriggerTask, const_cast<TaskDataTrig11*>(probe.data)};
  ASSERT_EQ(Adapt_taskCreate(g.adapt.get(), kAdaptTriggerTask, "lifted", &holder), kAdaptOk);
  EXPECT_EQ(triggerTaskAt(*g.adapt, 1)->crc, triggerTaskAt(*g.adapt, 0)->crc);

  // Clearing the setting must clear both the pointer and the object, or the pointer would outlive
  // its record.
  g.rig.check(dataFlowSetObject(g.probe(), Key::Config, nullptr));
  EXPECT_FALSE(probe.data);
  EXPECT_FALSE(probe.slot);
}

TEST(AdaptGlue, AModelSavedWithOlderTaskDataLoadsHoldingTheCurrentLayoutAfterOneStepPerWrite) {
  Glue g;
  RecordPtr<TaskDataTrig5> t5 = taskDataLayout5(g.adapt.get(), *g.data);
  ASSERT_TRUE(t5) << g.adapt->errorText();
  // The flag is static and so outlasts this test's model. It is reset before the result is
  // checked, so that a failing check cannot leave it set for later tests.
  GlueProbe::keepAsWritten = true;
  const DataFlowRC written = dataFlowSetObject(g.probe(), Key::Config, makeObject(std::move(t5)));
  GlueProbe::keepAsWritten = false;
  g.rig.check(written);
  const std::string file = g.rig.bytes();
  // Makes sure that the file really holds the older layout; otherwise the load would have nothing
  // to lift and the test would show nothing.
  ASSERT_NE(file.find("adapt/taskDataTrig5"), std::string::npos);

  ModelRig loaded;
  loaded.load(file);
  const GlueProbe& probe = GlueProbe::of(loaded.element("probe"));
  // One write by the load and six by the lifting from layout 5 to 11.
  EXPECT_EQ(probe.writes, 7);
  ASSERT_TRUE(probe.data);
  TaskDataHolder holder{kAdaptTriggerTask, const_cast<TaskDataTrig11*>(probe.data)};
  ASSERT_EQ(Adapt_taskCreate(g.adapt.get(), kAdaptTriggerTask, "loaded", &holder), kAdaptOk) << g.adapt->errorText();
  EXPECT_EQ(triggerTaskAt(*g.adapt, 1)->crc, triggerTaskAt(*g.adapt, 0)->crc);
}

TEST(AdaptGlue, CompiledInOlderDataAndObjectsOfOtherTypesAreRefused) {
  Glue g;
  GlueProbe& probe = GlueProbe::of(g.probe());
  const RecordPtr<TaskDataTrig10> t10 = Adapt_taskDataConvert11to10(g.adapt.get(), g.data.get());
  // Cntr_ObjNew wraps a record that stays with the caller, the way compiled-in data does. Such
  // data of an older layout is refused, while the owned object of the first test is lifted.
  EXPECT_EQ(dataFlowSetObject(g.probe(), Key::Config, Cntr_ObjNew(containerType<TaskDataTrig10>(), t10.get())),
            DataFlowRC::CodeModelOutdated);
  dataFlowClearError(g.rig.flow());
  g.rig.check(dataFlowSetObject(g.probe(), Key::Config, Cntr_ObjNew(containerType<TaskDataTrig11>(), g.data.get())));
  // Data of the current layout is used in place: the probe sees the very address that was wrapped.
  EXPECT_EQ(probe.data, g.data.get());

  EXPECT_EQ(dataFlowSetObject(g.probe(), Key::Config, makeKeyed("key", std::vector<int16_t>{1})),
            DataFlowRC::InvalidArgument);
  EXPECT_THAT(g.errorText(),
              EndsWith("probe: Expecting object of type adapt/taskDataTrig11 at config, not keyed/s16."));
  EXPECT_EQ(probe.data, g.data.get());  // The setting keeps what it had.
}

TEST(AdaptGlue, TheEnrollmentContextHoldsEveryUserAndRaisesTheHandler) {
  Glue g;
  EXPECT_EQ(Adapt_userAdd(g.adapt.get(), "tones", "ann"), kAdaptOk);
  EXPECT_EQ(Adapt_userAdd(g.adapt.get(), "tones", "bob"), kAdaptOk);
  int raised = 0;
  g.rig.check(dataFlowSetHandler(g.probe(), Key::Enrolled, callbackOf([&] { return ++raised, DataFlowRC::Ok; })));
  int32_t status = -1;
  // The call returns 1 on success and 0 on failure. The fourth argument names the handler to raise
  // once the context is stored.
  EXPECT_EQ(dataFlowSaveEnrollmentContext(g.probe(), g.adapt.get(), "tones", "enrolled", &status), 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(raised, 1);
  RcPtr<CntrObj> context;
  g.rig.check(dataFlowGetObject(g.probe(), Key::Enrollment, context));
  const SavedUsers* saved = context->as<SavedUsers>();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->count, 2);
  EXPECT_EQ(textOf(saved->users[1].name, saved->users[1].nameLength), "bob");

  // With no handler named, the context is still saved but nothing is raised, so the count stays at
  // 1.
  EXPECT_EQ(dataFlowSaveEnrollmentContext(g.probe(), g.adapt.get(), "tones", nullptr, &status), 1);
  EXPECT_EQ(raised, 1);
  EXPECT_EQ(dataFlowSaveEnrollmentContext(g.probe(), g.adapt.get(), "gone", "enrolled", &status), 0);
  // The status is just 1 for a failure in the adapt library, whose own code, 7, appears only in
  // the text.
  EXPECT_EQ(status, 1);
  EXPECT_THAT(g.errorText(),
              EndsWith("probe: Adapt_userSaveIntoObject() failed with code 7 (task with name 'gone' not found)."));

  // A handler that does not return Ok makes the whole call fail, and its code comes back as the
  // status.
  g.rig.check(dataFlowSetHandler(g.probe(), Key::Enrolled, callbackOf([] { return DataFlowRC::Stop; })));
  EXPECT_EQ(dataFlowSaveEnrollmentContext(g.probe(), g.adapt.get(), "tones", "enrolled", &status), 0);
  EXPECT_EQ(status, static_cast<int32_t>(DataFlowRC::Stop));
}

TEST(AdaptGlue, AFailedCallIsDescribedWithItsCodeAndTheLibrarysMessage) {
  Glue g;
  Adapt_errorSet(g.adapt.get(), "user not found");
  // The code is printed with its sign. The text in brackets is the adapt object's message, or a
  // fixed phrase when there is no adapt object, as in the second call.
  EXPECT_EQ(dataFlowSetAdaptError(g.probe(), "Adapt_modelAdapt", -3, g.adapt.get()), 1);
  EXPECT_THAT(g.errorText(), EndsWith("probe: Adapt_modelAdapt() failed with code -3 (user not found)."));
  EXPECT_EQ(dataFlowSetAdaptError(g.probe(), "Adapt_create", 6, nullptr), 1);
  EXPECT_THAT(g.errorText(), EndsWith("probe: Adapt_create() failed with code 6 (no detail available)."));
}

TEST(AdaptGlue, RecordsAndNetArraysAreStoredAsCopies) {
  Glue g;
  Element& net = g.rig.element("spot.net");
  // The empty net in the middle must keep its place, so that the third net is still found at index
  // 2.
  dataFlowSetNetArraySetting(net, Key::NnsvConfig, std::vector<DnnC>{*g.parts.net, DnnC{}, *g.parts.net});
  g.rig.check(dataFlowGetRC(net));
  RcPtr<CntrObj> object;
  g.rig.check(dataFlowGetObject(net, Key::NnsvConfig, object));
  const DnnCArray* array = object->as<DnnCArray>();
  ASSERT_TRUE(array);
  ASSERT_EQ(array->count, 3u);
  EXPECT_TRUE(packedEqual(array->models[2], *g.parts.net));
  // Equal contents at another address show that the arrays inside the net were copied too, not
  // only the outer record.
  EXPECT_NE(array->models[2].layerSizes, g.parts.net->layerSizes);
  EXPECT_TRUE(packedEqual(array->models[1], DnnC{}));

  // An empty list is stored as an array of count 0, whereas the null record at the end of this
  // test leaves the setting without a value.
  dataFlowSetNetArraySetting(net, Key::NnsvConfig, {});
  g.rig.check(dataFlowGetObject(net, Key::NnsvConfig, object));
  ASSERT_TRUE(object->as<DnnCArray>());
  EXPECT_EQ(object->as<DnnCArray>()->count, 0u);

  g.rig.check(dataFlowSetStructSetting(net, Key::Names, containerType<Names>(), g.parts.names.get()));
  g.rig.check(dataFlowGetObject(net, Key::Names, object));
  EXPECT_NE(object->data(), g.parts.names.get());
  EXPECT_TRUE(packedEqual(*object->as<Names>(), *g.parts.names));
  g.rig.check(dataFlowSetStructSetting(net, Key::Names, containerType<Names>(), nullptr));
  EXPECT_FALSE(tryGetInt(net, "names"));
}

TEST(AdaptGlue, ATasksOwnModelIsWrittenIntoTheSpottingSettings) {
  Glue g;
  const char* tasks[] = {"tones"};
  // KeepScoreSettings leaves out the thresholds, which these targets could not take, so the
  // install can succeed.
  g.rig.check(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::KeepScoreSettings));
  RcPtr<CntrObj> object;
  g.rig.check(dataFlowGetObject(g.spot(), "net.config", object));
  EXPECT_TRUE(packedEqual(*object->as<DnnC>(), *g.parts.net));
  g.rig.check(dataFlowGetObject(g.spot(), "search.config", object));
  EXPECT_TRUE(object->as<searchfC>());
  g.rig.check(dataFlowGetObject(g.spot(), "net.nnsv-config", object));
  EXPECT_TRUE(object->as<DnnCArray>());
  EXPECT_EQ(g.rig.get<int>("spot.net.use-extras"), 1);
  EXPECT_EQ(g.rig.get<int>("spot.net.garbage"), 0);
  EXPECT_EQ(g.rig.get<double>("spot.search.abs-beam"), 1000.0);
  EXPECT_EQ(g.rig.get<double>("spot.search.rel-beam"), 1000.0);
  // The penalties are written as exponentials: exp(-3) is about 0.0498 and exp(-178 / 32.0), or
  // exp(-5.5625), about 0.0038. The divisor has to be a floating-point number, as -178 / 32 would
  // be cut to -5.
  EXPECT_DOUBLE_EQ(g.rig.get<double>("spot.search.long-penalty"), std::exp(-3.0));
  EXPECT_DOUBLE_EQ(g.rig.get<double>("spot.search.short-penalty"), std::exp(-178 / 32.0));
  // Read from the bin, so this also covers the mapping of "delay" to the search element.
  EXPECT_EQ(g.rig.get<int>("spot.delay"), 20);

  // This target has no thresholds to take, and says so through the reporting element.
  EXPECT_EQ(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::Everything),
            DataFlowRC::SettingNotFound);
  EXPECT_THAT(g.errorText(), testing::HasSubstr("epq-min-snr"));
}

TEST(AdaptGlue, AModelThatCannotBeCombinedInstallsNothing) {
  Glue g;
  // One user is enough to make the combining fail, even without any enrollment.
  EXPECT_EQ(Adapt_userAdd(g.adapt.get(), "tones", "ann"), kAdaptOk);
  const char* tasks[] = {"tones"};
  EXPECT_EQ(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::Everything),
            DataFlowRC::Failed);
  EXPECT_THAT(g.errorText(), testing::HasSubstr("probe: Adapt_modelCombine() failed with code 13 ("));
  // The model is combined before the first setting is written, so a failure there leaves the
  // targets untouched.
  EXPECT_FALSE(dataFlowCheckConfig(g.spot(), "net.config"));
}

TEST(AdaptGlue, AModelWithoutAPartThatWouldBeWrittenIsRefusedBeforeAnyWrite) {
  Glue g;
  TriggerTask& task = *triggerTaskAt(*g.adapt, 0);
  // One fewer than the 7 search parameters that an install needs.
  resizeArray(task.params->searchParams, task.params->searchParamCount, 6);
  const char* tasks[] = {"tones"};
  EXPECT_EQ(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::KeepScoreSettings),
            DataFlowRC::Failed);
  EXPECT_THAT(g.errorText(), EndsWith("probe: The combined model lacks 7 search parameters."));
  // Checks the net as well as the search, because a refusal that came only at the search settings
  // would already have left a net behind.
  EXPECT_FALSE(dataFlowCheckConfig(g.spot(), "net.config"));
  EXPECT_FALSE(dataFlowCheckConfig(g.spot(), "search.abs-beam"));
}

TEST(AdaptGlue, AFrontEndThatRunsOverAContextIsWrittenWithItOrRefusedWithoutIt) {
  Glue g;
  const TriggerTask& task = *triggerTaskAt(*g.adapt, 0);
  // The shared record is handed out as const. The test changes it in place after the task was
  // created, to give the combined model a front end that the fixture's parts do not have.
  auto& features = const_cast<FeatureObC5&>(*sharedFeatureObC(*g.adapt, task.recog->featureObCIndex));
  PmvdrConstants& pmvdr = allocateArray(features.pmvdr, features.pmvdrCount, 1).front();
  pmvdr.sampleRate = 16000;
  // With the context emptied, the front end has nothing to say which frames it runs over, and the
  // install of everything must refuse.
  resizeArray(features.context, features.contextCount, 0);
  const char* tasks[] = {"tones"};
  EXPECT_EQ(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::Everything),
            DataFlowRC::Failed);
  EXPECT_THAT(g.errorText(), EndsWith("probe: The combined model lacks a context definition."));
  EXPECT_FALSE(dataFlowCheckConfig(g.spot(), "fex.config"));
  EXPECT_FALSE(dataFlowCheckConfig(g.spot(), "net.config"));
  // Without the front end's settings the context is not needed.
  g.rig.check(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::KeepScoreSettings));
  EXPECT_FALSE(dataFlowCheckConfig(g.spot(), "fex.config"));

  // The 2 and the 3 come back below as "context-before" and "context-after".
  const RecordPtr<fcontextObC> context = fcontextDefCreate(16, 2, 3);
  setArray(features.context, features.contextCount, std::span(context.get(), 1));
  // The target has no thresholds to take, so the install fails after the front end is written.
  EXPECT_EQ(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::Everything),
            DataFlowRC::SettingNotFound);
  // Removes the error left by the install that was meant to fail, before the settings are read
  // back.
  dataFlowClearError(g.spot());
  RcPtr<CntrObj> object;
  // The install spreads the front end over three elements: the constants go to "fex", the context
  // record to "mod" and its two widths to "ctx".
  g.rig.check(dataFlowGetObject(g.spot(), "fex.config", object));
  ASSERT_TRUE(object->as<PmvdrConstants>());
  EXPECT_EQ(object->as<PmvdrConstants>()->sampleRate, 16000u);
  g.rig.check(dataFlowGetObject(g.spot(), "mod.config", object));
  ASSERT_TRUE(object->as<fcontextObC>());
  EXPECT_TRUE(packedEqual(*object->as<fcontextObC>(), *context));
  EXPECT_EQ(g.rig.get<int>("spot.ctx.context-before"), 2);
  EXPECT_EQ(g.rig.get<int>("spot.ctx.context-after"), 3);
}

TEST(AdaptGlue, AnAdaptObjectWithoutATaskInItsFirstSlotInstallsNothing) {
  Glue g;
  TaskDataHolder holder = holderOf(*g.data);
  ASSERT_EQ(Adapt_taskCreate(g.adapt.get(), kAdaptTriggerTask, "second", &holder), kAdaptOk);
  // The second task does not move up when the first one goes, so the first slot is empty. Naming
  // the second task does not help, since the install needs that slot.
  ASSERT_EQ(Adapt_taskDestroy(g.adapt.get(), "tones"), kAdaptOk);
  const char* tasks[] = {"second"};
  EXPECT_EQ(dataFlowInstallCombinedModel(g.probe(), g.spot(), g.adapt.get(), tasks, InstallScope::KeepScoreSettings),
            DataFlowRC::Failed);
  EXPECT_THAT(g.errorText(), EndsWith("probe: The adapt object has no task in its first slot."));
  EXPECT_FALSE(dataFlowCheckConfig(g.spot(), "net.config"));
}

TEST(AdaptGlue, AnEnrolledUserIsSavedAsTheContextAndCannotBeInstalledUnadapted) {
  Glue g;
  ToneTaskParts parts;
  const RecordPtr<fcontextObC> context = fcontextDefCreate(16, 1, 1);
  // Has to precede build(), so that the enrollment over windows becomes part of the task data.
  parts.enrollOverWindows(*context);
  const RecordPtr<TaskDataTrig11> data = parts.build();
  TaskDataHolder holder = holderOf(*data);
  adaptObject* a = g.adapt.get();
  ASSERT_EQ(Adapt_taskCreate(a, kAdaptTriggerTask, "enroll", &holder), kAdaptOk) << a->errorText();
  ASSERT_EQ(Adapt_userAdd(a, "enroll", "ann"), kAdaptOk);
  // Ten letters of 100 ms make one second: 300 ms of silence, the phones of "go on", and 300 ms of
  // silence again.
  Samples samples = speakTones("...goon...");
  TriggerEnrollInput recording{};
  recording.sampleCount = static_cast<uint32_t>(samples.size());
  // The recording only points to the samples, so they must live until the enrollment has been
  // added.
  recording.samples = samples.data();
  recording.sampleRate = 16000;
  recording.score = kNoEnrollScore;
  recording.time = 1700000000;
  const EnrollmentInputHolder input{kAdaptTriggerTask, &recording};
  ASSERT_EQ(Adapt_enrollmentAdd(a, "enroll", "ann", &input), kAdaptOk) << a->errorText();

  int raised = 0;
  g.rig.check(dataFlowSetHandler(g.probe(), Key::Enrolled, callbackOf([&] { return ++raised, DataFlowRC::Ok; })));
  int32_t status = -1;
  EXPECT_EQ(dataFlowSaveEnrollmentContext(g.probe(), a, "enroll", "enrolled", &status), 1);
  EXPECT_EQ(raised, 1);
  RcPtr<CntrObj> saved;
  g.rig.check(dataFlowGetObject(g.probe(), Key::Enrollment, saved));
  ASSERT_TRUE(saved->as<SavedUsers>());
  ASSERT_EQ(saved->as<SavedUsers>()->count, 1);
  // The context carries the enrollment along with the user, not just the name.
  EXPECT_EQ(saved->as<SavedUsers>()->users[0].enrollmentCount, 1u);

  const char* tasks[] = {"enroll"};
  // Adding an enrollment does not adapt the model, so the combining fails with the same code as
  // for a user who has none.
  EXPECT_EQ(dataFlowInstallCombinedModel(g.probe(), g.spot(), a, tasks, InstallScope::Everything), DataFlowRC::Failed);
  EXPECT_THAT(g.errorText(), testing::HasSubstr("probe: Adapt_modelCombine() failed with code 13 ("));
}

}  // namespace
}  // namespace vrn::test
