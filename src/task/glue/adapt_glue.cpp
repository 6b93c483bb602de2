#include "task/glue/adapt_glue.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

#include "core/records/trigger_user.h"
#include "core/stream/memory_streams.h"
#include "nn/convert/dnn_convert.h"
#include "task/data/task_data.h"
#include "task/trigger/adapt_models.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/saved_users.h"
#include "task/trigger/trigger_task.h"

namespace vrn {
namespace {

constexpr const char* kFailedCall = "%s() failed with code %hi (%s).";

// The adapt object's error text as a terminated string for as long as the object lives.
struct ErrorText {
  explicit ErrorText(const adaptObject* adapt)
      : text(adapt ? String(adapt->errorText()) : String("no detail available")) {}
  String text;
};

void describeFailedCall(Element& element, const char* operation, AdaptRC code, const adaptObject* adapt) {
  const ErrorText detail(adapt);
  dataFlowDescribeError(element, kFailedCall, operation, static_cast<int16_t>(code), detail.text.c_str());
}

// One step up from layout N, if the object holds a record of that layout.
template <typename From, typename To>
struct Step {
  RecordPtr<To> (*convert)(adaptObject*, const From*);
  const char* name;
};

// Spelt out for compilers that do not yet deduce an aggregate's arguments.
template <typename From, typename To>
Step(RecordPtr<To> (*)(adaptObject*, const From*), const char*) -> Step<From, To>;

template <typename From, typename To>
std::optional<DataFlowRC> tryStep(Element& element, SettingName setting, const CntrObj& object, Step<From, To> step) {
  const From* record = object.as<From>();
  if (!record) return std::nullopt;
  adaptObject* adapt = nullptr;
  if (const AdaptRC code = Adapt_create(&adapt)) {
    dataFlowDescribeError(element, kFailedCall, "Adapt_create", static_cast<int16_t>(code), "no detail available");
    return DataFlowRC::Failed;
  }
  adapt->verbosity = 0;
  RecordPtr<To> converted = step.convert(adapt, record);
  if (!converted) {
    // The converter says why; its code is always 0.
    describeFailedCall(element, step.name, 0, adapt);
    Adapt_destroy(adapt);
    return DataFlowRC::Failed;
  }
  Adapt_destroy(adapt);
  return dataFlowSetObject(element, setting, makeObject(std::move(converted)));
}

double q5(uint32_t value) { return static_cast<int32_t>(value) / 32.0; }

// The kinds of front end that a feature object describes, in the order in which they are looked for.
enum class FrontEnd { None, Mfcc, Pmvdr, Stream };

FrontEnd frontEndOf(const FeatureObC5& f) {
  if (arrayHolds(f.mfcc, f.mfccCount, 1)) return FrontEnd::Mfcc;
  if (arrayHolds(f.pmvdr, f.pmvdrCount, 1)) return FrontEnd::Pmvdr;
  if (arrayHolds(f.modfeature, f.modfeatureCount, 1)) return FrontEnd::Stream;
  return FrontEnd::None;
}

// What is written of the model, checked before anything is.
struct InstallParts {
  const DnnC* net = nullptr;
  const Names* names = nullptr;
  const searchfC* search = nullptr;
  const FeatureObC5* features = nullptr;
  FrontEnd frontEnd = FrontEnd::None;    // Written only for InstallScope::Everything.
  const fcontextObC* context = nullptr;  // For the front ends that need one.
  std::span<const uint32_t> params;
};

const char* missingPart(const ModelTrig& model, InstallScope scope, InstallParts& parts) {
  if (model.acousticModelCount == 0 || !model.acousticModels || model.acousticModels[0].deepNetCount == 0 ||
      !model.acousticModels[0].deepNets) {
    return "a deep net";
  }
  parts.net = &model.acousticModels[0].deepNets[0];
  if (model.namesCount == 0 || !model.names) return "a names object";
  parts.names = &model.names[0];
  if (model.searchCount == 0 || !model.searches) return "a search";
  parts.search = &model.searches[0];
  if (model.searchParamCount < kSearchParamCount || !model.searchParams) return "7 search parameters";
  parts.params = {model.searchParams, kSearchParamCount};
  if (scope != InstallScope::Everything || !arrayHolds(model.featureObC, model.featureObCCount, 1)) return nullptr;
  const FeatureObC5& f = model.featureObC[0];
  parts.features = &f;
  parts.frontEnd = frontEndOf(f);
  if (parts.frontEnd == FrontEnd::Pmvdr || parts.frontEnd == FrontEnd::Stream) {
    if (!arrayHolds(f.context, f.contextCount, 1)) return "a context definition";
    parts.context = &f.context[0];
  }
  return nullptr;
}

DataFlowRC writeFrontEnd(Element& target, const InstallParts& parts) {
  const FeatureObC5& f = *parts.features;
  switch (parts.frontEnd) {
    case FrontEnd::None:
      return DataFlowRC::Ok;
    case FrontEnd::Mfcc:
      return dataFlowSetStructSetting(target, "fex.config", containerType<MfccConstants>(), &f.mfcc[0]);
    case FrontEnd::Pmvdr:
      VRN_TRY(dataFlowSetStructSetting(target, "fex.config", containerType<PmvdrConstants>(), &f.pmvdr[0]));
      break;
    case FrontEnd::Stream: {
      Element* fex = nullptr;
      VRN_TRY(dataFlowFindElement(target, "fex", fex));
      const KeyedStream& stream = f.modfeature[0];
      VRN_TRY(dataFlowLoad(*fex, streamFromMemory(stream.data ? static_cast<const void*>(stream.data) : "",
                                                  stream.data ? stream.byteCount : 0, StreamMode::Read)));
      break;
    }
  }
  const fcontextObC& context = *parts.context;
  VRN_TRY(dataFlowSetStructSetting(target, "mod.config", containerType<fcontextObC>(), &context));
  VRN_TRY(dataFlowSetInt(target, "ctx.context-after", static_cast<int32_t>(context.rightContext)));
  return dataFlowSetInt(target, "ctx.context-before", static_cast<int32_t>(context.leftContext));
}

DataFlowRC writeModel(Element& target, const ModelTrig& model, const InstallParts& parts, InstallScope scope) {
  VRN_TRY(dataFlowSetStructSetting(target, "net.config", containerType<DnnC>(), parts.net));
  VRN_TRY(dataFlowSetStructSetting(target, "net.names", containerType<Names>(), parts.names));
  // No continuous-adaptation task can be made here, so no model has a decide object to write.
  if (model.decideCount != 0) {
    return failWith(target, DataFlowRC::UnknownObjectType, "A continuous-adaptation decide object cannot be written.");
  }
  dataFlowSetNetArraySetting(target, "net.nnsv-config", arrayOf(model.nnsv, model.nnsvCount));
  VRN_TRY(dataFlowGetRC(target));
  VRN_TRY(dataFlowSetInt(target, "net.use-extras", 1));
  VRN_TRY(dataFlowSetInt(target, "net.any", 0));
  VRN_TRY(dataFlowSetInt(target, "net.garbage", 0));
  VRN_TRY(dataFlowSetInt(target, "net.nota", 0));
  VRN_TRY(dataFlowSetStructSetting(target, "search.config", containerType<searchfC>(), parts.search));
  const std::span<const uint32_t> p = parts.params;
  VRN_TRY(dataFlowSetDouble(target, "search.abs-beam", q5(p[kSearchAbsBeam])));
  VRN_TRY(dataFlowSetDouble(target, "search.rel-beam", 1000.0));
  VRN_TRY(dataFlowSetDouble(target, "search.long-penalty", std::exp(q5(p[kSearchLongPen]))));
  VRN_TRY(dataFlowSetDouble(target, "search.short-penalty", std::exp(q5(p[kSearchShortPen]))));
  VRN_TRY(dataFlowSetInt(target, "delay", 0));
  const uint32_t delay = model.modelCount <= 1 ? p[kSearchDelay1] : p[kSearchDelayM];
  VRN_TRY(dataFlowSetInt(target, "delay", static_cast<int32_t>(delay)));
  VRN_TRY(dataFlowSetDouble(target, "score-offset", 0.0));
  if (scope != InstallScope::KeepScoreSettings) {
    const auto minSnr = static_cast<int32_t>(p[kSearchEpqMin]);
    VRN_TRY(dataFlowSetDouble(target, "epq-min-snr", minSnr));
    VRN_TRY(dataFlowSetInt(target, "epq", minSnr >= -24 ? 1 : 0));
    VRN_TRY(dataFlowSetDouble(target, "sv-threshold", static_cast<int32_t>(p[kSearchSvThreshold]) / 8192.0));
  }
  return DataFlowRC::Ok;
}

}  // namespace

int dataFlowSetAdaptError(Element& element, const char* operation, int16_t code, const adaptObject* adapt) {
  describeFailedCall(element, operation, static_cast<AdaptRC>(code), adapt);
  return 1;
}

int dataFlowSaveEnrollmentContext(Element& element, adaptObject* adapt, const char* taskName, const char* handlerKey,
                                  int32_t* status) {
  int32_t ignored = 0;
  int32_t& result = status ? *status : ignored;
  result = 0;
  RecordPtr<SavedUsers> saved;
  if (const AdaptRC code = Adapt_userSaveIntoObject(adapt, taskName, nullptr, &saved)) {
    describeFailedCall(element, "Adapt_userSaveIntoObject", code, adapt);
    result = 1;
    return 0;
  }
  RcPtr<CntrObj> context = makeObject(std::move(saved));
  if (!context) {
    dataFlowDescribeError(element, "Could not create enrollment context object.");
    result = 2;
    return 0;
  }
  result = static_cast<int32_t>(dataFlowSetObject(element, Key::Enrollment, std::move(context)));
  if (result != 0) return 0;
  if (handlerKey) result = static_cast<int32_t>(dataFlowInvokeHandler(element, handlerKey));
  return result == 0 ? 1 : 0;
}

DataFlowRC dataFlowUpgradeTaskData(Element& element, SettingName setting, const RcPtr<CntrObj>& object,
                                   const TaskDataTrig11*& out, RcPtr<CntrObj>& slot) {
  if (!object) {
    slot = nullptr;
    out = nullptr;
    return DataFlowRC::Ok;
  }
  const bool current = object->as<TaskDataTrig11>() != nullptr;
  if (object->isStatic() && !current) {
    dataFlowClearError(element);
    return DataFlowRC::CodeModelOutdated;
  }
  std::optional<DataFlowRC> stepped;
  const CntrObj& o = *object;
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert1to2, "Adapt_taskDataConvert1to2"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert2to3, "Adapt_taskDataConvert2to3"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert3to4, "Adapt_taskDataConvert3to4"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert4to5, "Adapt_taskDataConvert4to5"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert5to6, "Adapt_taskDataConvert5to6"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert6to7, "Adapt_taskDataConvert6to7"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert7to8, "Adapt_taskDataConvert7to8"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert8to9, "Adapt_taskDataConvert8to9"});
  if (!stepped) stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert9to10, "Adapt_taskDataConvert9to10"});
  if (!stepped) {
    stepped = tryStep(element, setting, o, Step{Adapt_taskDataConvert10to11, "Adapt_taskDataConvert10to11"});
  }
  if (stepped) return *stepped;
  // Only the current layout is read as task data.
  if (!current) {
    return failWith(element, DataFlowRC::InvalidArgument, "Expecting object of type %s at %s, not %s.",
                    containerType<TaskDataTrig11>().name, String(setting.text()).c_str(), o.typeName());
  }
  slot = object;
  out = object->as<TaskDataTrig11>();
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowInstallCombinedModel(Element& report, Element& target, adaptObject* adapt,
                                        std::span<const char* const> taskNames, InstallScope scope) {
  const Vector<const char*> allUsers(taskNames.size(), nullptr);
  Owned<ModelHolder> holder;
  if (const AdaptRC code = Adapt_modelCombine(adapt, taskNames, allUsers, holder)) {
    describeFailedCall(report, "Adapt_modelCombine", code, adapt);
    return DataFlowRC::Failed;
  }
  InstallParts parts;
  const char* missing = holder && holder->model ? missingPart(*holder->model, scope, parts) : "a model";
  if (missing) {
    dataFlowDescribeError(report, "The combined model lacks %s.", missing);
    Adapt_modelDestroy(std::move(holder));
    return DataFlowRC::Failed;
  }
  // Which settings are written depends on the first task's kind.
  if (!adapt || adapt->tasks.empty() || adapt->tasks[0].type == kAdaptEmptySlot) {
    dataFlowDescribeError(report, "The adapt object has no task in its first slot.");
    Adapt_modelDestroy(std::move(holder));
    return DataFlowRC::Failed;
  }
  const ModelTrig& model = *holder->model;
  dataFlowClearError(target);
  DataFlowRC rc = DataFlowRC::Ok;
  if (parts.features) rc = writeFrontEnd(target, parts);
  if (!failed(rc)) rc = writeModel(target, model, parts, scope);
  const auto* first = dynamic_cast<const TriggerTask*>(adapt->tasks[0].task.get());
  if (!failed(rc) && !(first && first->recog && first->recog->recogType == kRecogContinuous)) {
    if (const std::optional<int32_t> point = tryGetInt(target, "default-operating-point")) {
      rc = dataFlowSetInt(target, "operating-point", *point);
    }
  }
  if (const AdaptRC code = Adapt_modelDestroy(std::move(holder))) {
    describeFailedCall(report, "Adapt_modelDestroy", code, adapt);
    return DataFlowRC::Failed;
  }
  if (failed(rc) || failed(dataFlowGetRC(target))) {
    if (!failed(rc)) rc = dataFlowGetRC(target);
    const String text(dataFlowGetErrorText(target));
    dataFlowSetErrorText(report, text);
    return rc;
  }
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowSetStructSetting(Element& element, SettingName key, const CntrType& type, const void* record) {
  RcPtr<CntrObj> object;
  if (record) {
    StatusOr<AnyRecordPtr> copy = deepCopy(type, record);
    StatusOr<RcPtr<CntrObj>> made = copy.ok() ? createObject(type, copy->release()) : copy.takeStatus();
    if (!made.ok()) {
      const std::string_view message = made.status().message();
      if (!message.empty()) dataFlowDescribeError(element, "%.*s", VRN_TEXT_ARGS(message));
      return dataFlowSetRC(element, DataFlowRC::Failed);
    }
    object = *std::move(made);
  }
  return dataFlowSetRC(element, dataFlowSetObject(element, key, std::move(object)));
}

void dataFlowSetNetArraySetting(Element& element, SettingName key, std::span<const DnnC> nets) {
  RecordPtr<DnnCArray> array = newRecord<DnnCArray>();
  const std::span copies = allocateArray(array->models, array->count, nets.size());
  for (size_t i = 0; i < nets.size(); ++i) {
    // A net that is not there stays all zero, as the position of its user model still counts.
    if (nets[i].nLayers == 0) continue;
    RecordPtr<DnnC> copy = dnnCloneC(nets[i]);
    if (!copy) {
      dataFlowDescribeError(element, "A net cannot be copied.");
      dataFlowSetRC(element, DataFlowRC::Failed);
      return;
    }
    moveRecord(copies[i], std::move(copy));
  }
  dataFlowSetStructSetting(element, key, containerType<DnnCArray>(), array.get());
}

}  // namespace vrn
