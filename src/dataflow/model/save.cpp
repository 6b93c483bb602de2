// The forms in which a tree can be saved, and the settings that each keeps.
#include "core/container/c_source.h"
#include "core/container/codec.h"
#include "core/stream/memory_streams.h"
#include "core/util/text.h"
#include "dataflow/model/layout.h"
#include "dataflow/model/markup.h"
#include "dataflow/model/model.h"
#include "dataflow/model/records.h"
#include "dataflow/settings/access.h"

namespace vrn {
namespace {

// The first releases that could read shared objects, and optimised models.
constexpr const char* kSharedObjectsVersion = "6.11.0";
constexpr const char* kOptimizedVersion = "6.12.0";

DataFlowRC writeSource(Element& element, ModelRecords& records, ByteStream& stream) {
  Vector<uint8_t> bytes(records.size());
  const RcPtr<ByteStream> memory = streamFromMemory(bytes.data(), bytes.size(), StreamMode::Write);
  streamOpen(*memory);
  VRN_TRY(records.write(*memory));

  String identifier;
  VRN_TRY(sourceIdentifier(element, identifier));
  const RcPtr<DataFlowSetting> notes = dataFlowFindSetting(dataFlowGetRoot(element), kSourceMarkupSetting);
  const CntrSrcMarkup* markup = notes ? rcCast<CntrSrcMarkup>(notes->value.reference.get()) : nullptr;

  const StatusOr<RcPtr<CntrObj>> model = unpackObject(bytes);
  if (!model.ok()) return containerFailure(element, model.status());
  const Status written =
      writeObjectSource(**model, identifier.c_str(), FloatFormat::Decimal, records.objects(), markup, stream);
  return written.ok() ? DataFlowRC::Ok : containerFailure(element, written);
}

DataFlowRC dataFlowSaveFiltered(Element& element, const SaveFilter& filter, ByteStream& stream) {
  if (filter.shareObjects) dataFlowRaiseMinVersion(element, kSharedObjectsVersion);
  ModelRecords records(element, filter);
  VRN_TRY(records.collect());
  if (filter.objects == SaveFilter::Objects::ByIndex) return writeSource(element, records, stream);
  if (filter.objects == SaveFilter::Objects::ByAddress) lendObjects(*element.tree, records.objects());
  return records.write(stream);
}

constexpr auto kConfig = [](const Element&, const SettingEntry& setting) {
  return setting.key->category == SettingCategory::Config;
};

constexpr auto kStructure = [](const Element& element, const SettingEntry& setting) {
  return isBinConfig(element, setting);
};

constexpr auto kConfigWithoutStructure = [](const Element& element, const SettingEntry& setting) {
  return kConfig(element, setting) && !isBinConfig(element, setting);
};

constexpr auto kLearnt = [](const Element&, const SettingEntry& setting) {
  const SettingCategory category = setting.key->category;
  const bool changes = category == SettingCategory::Runtime || category == SettingCategory::Live;
  return category == SettingCategory::Merge || (changes && setting.key->type == SettingType::Object);
};

bool startsWithAny(std::string_view key, std::string_view prefixes) {
  for (std::string_view prefix; !(prefix = takeWord(prefixes, " ")).empty();) {
    if (key.starts_with(prefix)) return true;
  }
  return false;
}

DataFlowRC saveByPrefix(Element& element, ByteStream& stream) {
  String prefixes;
  VRN_TRY(dataFlowGetString(dataFlowGetRoot(element), kSettingFilterSetting, prefixes));
  const auto keeps = [&](const Element& owner, const SettingEntry& setting) {
    const String key = owner.parent ? dataFlowJoinKey(owner.relativeName(), setting.name) : String(setting.name);
    return kConfigWithoutStructure(owner, setting) && startsWithAny(key, prefixes);
  };
  return dataFlowSaveFiltered(element, {.keeps = keeps}, stream);
}

DataFlowRC saveModel(Element& element, ByteStream& stream) {
  VRN_TRY(dataFlowSendEvent(element, DataFlowEvent::Optimize));
  VRN_TRY(dataFlowSendEvent(element, DataFlowEvent::Save));
  dataFlowRaiseMinVersion(element, kOptimizedVersion);
  return dataFlowSaveFiltered(element, {.keeps = kConfig, .shareObjects = true}, stream);
}

DataFlowRC save(Element& element, SaveForm form, ByteStream& stream) {
  using Objects = SaveFilter::Objects;
  const auto filtered = [&](const SaveFilter& filter) { return dataFlowSaveFiltered(element, filter, stream); };
  switch (form) {
    case SaveForm::Model:
      return saveModel(element, stream);
    case SaveForm::Plain:
      return filtered({.keeps = kConfig});
    case SaveForm::Layout:
      return writeLayout(element, stream);
    case SaveForm::Structure:
      return filtered({.keeps = kStructure});
    case SaveForm::Runtime:
      return filtered({.keeps = kLearnt, .shareObjects = true, .keepMergeMaps = true});
    case SaveForm::Settings:
      return filtered({.keeps = kConfigWithoutStructure, .shareObjects = true});
    case SaveForm::InProcess:
      return filtered({.keeps = kConfig, .objects = Objects::ByAddress, .keepMergeMaps = true});
    case SaveForm::Filtered:
      return saveByPrefix(element, stream);
    case SaveForm::Source:
      return filtered({.keeps = kConfig, .objects = Objects::ByIndex, .shareObjects = true});
    case SaveForm::CustomInitSource:
      return writeCustomInit(element, stream);
  }
  return DataFlowRC::InvalidArgument;
}

}  // namespace

DataFlowRC sourceIdentifier(Element& element, String& identifier) {
  Element& root = dataFlowGetRoot(element);
  identifier = kDefaultTagIdentifier;
  if (dataFlowCheckConfig(root, kTagIdentifierSetting))
    VRN_TRY(dataFlowGetString(root, kTagIdentifierSetting, identifier));
  const Status checked = checkIdentifier(identifier.c_str());
  return checked.ok() ? DataFlowRC::Ok : containerFailure(element, checked);
}

DataFlowRC dataFlowSave(Element& element, SaveForm form, RcPtr<ByteStream> stream) {
  return guarded(element, [&] {
    if (!stream) return failWith(element, DataFlowRC::InvalidArgument, "NULL output stream");
    if (streamOpen(*stream) != StreamCode::Ok) return reportStreamFailure(element, *stream);
    return save(element, form, *stream);
  });
}

}  // namespace vrn
