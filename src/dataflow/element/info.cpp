#include "dataflow/element/info.h"

#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/object_store.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

using List = Vector<String>;

bool hasValue(Element& element, const SettingEntry& entry) {
  const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(element, entry.name);
  return setting && setting->holdsSomething();
}

List portNames(const Element& element, Direction direction) {
  List names;
  for (const DataFlowPort& port : element.ports(direction)) {
    if (port.name() || direction == Direction::In) names.emplace_back(port.name() ? port.name() : "");
  }
  return names;
}

List settingNames(Element& element, SettingCategory category, bool withValueOnly = false) {
  List names;
  for (size_t i = 0; i < dataFlowGetSettingCount(element); ++i) {
    const SettingEntry entry = dataFlowGetSettingByIndex(element, i);
    if (entry.key->category == category && (!withValueOnly || hasValue(element, entry))) names.emplace_back(entry.name);
  }
  return names;
}

List storeKeysWithValue(const Element& element) {
  List keys;
  storeVisit(*element.tree->store, [&](std::string_view key, void* record) {
    if (record && static_cast<DataFlowSetting*>(record)->holdsSomething()) keys.emplace_back(key);
  });
  return keys;
}

void collectKeysInUse(Element& element, Set<String>& names) {
  for (size_t i = 0; i < dataFlowGetSettingCount(element); ++i) {
    const SettingEntry entry = dataFlowGetSettingByIndex(element, i);
    const Key key = entry.key->index;
    const bool concernsPushes =
        key == Key::PushDurationLimit || key == Key::PushBufferSize || key == Key::PushBufferBacklog;
    if (hasValue(element, entry) || (element.asBin() && !concernsPushes)) names.emplace(entry.key->name);
  }
  if (!element.asBin()) return;
  for (const RcPtr<Element>& child : binOf(element).children) collectKeysInUse(*child, names);
}

List keysInUse(const Element& element) {
  Set<String> names;
  collectKeysInUse(dataFlowGetRoot(element), names);
  return {names.begin(), names.end()};
}

List allKeys() {
  List names;
  for (const DataFlowSettingKey& key : kSettingKeys) names.emplace_back(key.name);
  return names;
}

DataFlowRC listModelIds(Element& element, List& list) {
  SettingValue value;
  VRN_TRY(readSetting(dataFlowGetRoot(element), kModelIdsSetting, SettingType::Ref, value));
  if (!value.reference) {
    return failWith(element, DataFlowRC::NoValue, "Setting \"%s\" has no value.", kModelIdsSetting);
  }
  // The value becomes a store only when the next element is created.
  if (auto* ids = rcCast<KvStore>(value.reference.get())) {
    storeVisit(*ids, [&](std::string_view id, void*) { list.emplace_back(id); });
  }
  return DataFlowRC::Ok;
}

// Nothing for the queries that can fail, and for unknown ones.
std::optional<List> plainAnswer(Element& element, InfoQuery query) {
  switch (query) {
    case InfoQuery::TypeName:
      return List{element.type->name};
    case InfoQuery::ShortName:
      return List{element.shortName()};
    case InfoQuery::RelativeName:
      return List{element.relativeName()};
    case InfoQuery::ClassDescription:
      return List{element.type->elementClass->description};
    case InfoQuery::TypeDescription:
      return List{element.type->description};
    case InfoQuery::InputPorts:
      return portNames(element, Direction::In);
    case InfoQuery::OutputPorts:
      return portNames(element, Direction::Out);
    case InfoQuery::ConfigSettings:
      return settingNames(element, SettingCategory::Config);
    case InfoQuery::ConfigSettingsWithValue:
      return settingNames(element, SettingCategory::Config, true);
    case InfoQuery::RuntimeSettings:
      return settingNames(element, SettingCategory::Runtime);
    case InfoQuery::ResultSettings:
      return settingNames(element, SettingCategory::Result);
    case InfoQuery::LiveSettings:
      return settingNames(element, SettingCategory::Live);
    case InfoQuery::MergeSettings:
      return settingNames(element, SettingCategory::Merge);
    case InfoQuery::StoreKeysWithValue:
      return storeKeysWithValue(element);
    case InfoQuery::KeysInUse:
      return keysInUse(element);
    case InfoQuery::ElementTypes:
      return registeredTypeNames();
    case InfoQuery::AllKeys:
      return allKeys();
    case InfoQuery::Notices:
      return registeredNotices();
    default:
      return std::nullopt;
  }
}

}  // namespace

DataFlowRC dataFlowBinListInfo(Element& bin, InfoQuery query, Vector<String>& list) {
  VRN_TRY(requireBin(bin));
  const Bin& inside = binOf(bin);
  if (query == InfoQuery::Children) {
    for (const RcPtr<Element>& child : inside.children) list.emplace_back(child->shortName());
    return DataFlowRC::Ok;
  }
  for (const BinConnection& connection : inside.connections) {
    VRN_TRY(checkConnection(bin, connection));
    const auto [source, destination] = connection;
    list.push_back(format("%s/%s -> %s/%s", inside.element(source.element).shortName(),
                          inside.sourcePort(source).name(), inside.element(destination.element).shortName(),
                          inside.destinationPort(destination).name()));
  }
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowGetInfo(Element& element, InfoQuery query, Vector<String>& list) {
  return guarded(element, [&] {
    list.clear();
    if (query == InfoQuery::Children || query == InfoQuery::Connections) {
      return dataFlowBinListInfo(element, query, list);
    }
    if (query == InfoQuery::ModelIds) return listModelIds(element, list);

    std::optional<List> answer = plainAnswer(element, query);
    if (!answer) return DataFlowRC::InvalidArgument;
    list = std::move(*answer);
    return DataFlowRC::Ok;
  });
}

}  // namespace vrn
