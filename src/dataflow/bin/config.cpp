// The "config" object of a bin: checking one from a file, building the bin from it, and changing it.

#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

bool endsInTerminator(const char* text, uint32_t size) { return text && size > 0 && text[size - 1] == '\0'; }
bool isEmptyOrTerminated(const char* text, uint32_t size) { return size == 0 || endsInTerminator(text, size); }

template <typename Entry, typename Test>
bool allEntries(const Entry* array, uint32_t count, Test test) {
  return (array || count == 0) && std::ranges::all_of(arrayOf(array, count), test);
}

// Without the entry that stands for the bin itself.
std::span<const BinElement> childEntries(const BinConfig& config) {
  const std::span entries = arrayOf(config.elements, config.elementCount);
  return entries.empty() ? entries : entries.subspan(1);
}

bool isWellFormed(const BinConfig& config) {
  const auto isChannel = [](const BinChannel& channel) {
    return endsInTerminator(channel.name, channel.nameSize) &&
           isEmptyOrTerminated(channel.description, channel.descriptionSize);
  };
  const auto isElement = [&](const BinElement& element) {
    return &element == config.elements ||
           (endsInTerminator(element.type, element.typeSize) && endsInTerminator(element.name, element.nameSize));
  };
  const auto isMap = [](const BinSettingMap& map) {
    return endsInTerminator(map.name, map.nameSize) && isMapName(map.name) &&
           endsInTerminator(map.kind, map.kindSize) && isEmptyOrTerminated(map.targets, map.targetsSize);
  };
  return (config.connections || config.connectionCount == 0) &&
         allEntries(config.elements, config.elementCount, isElement) &&
         allEntries(config.inputs, config.inputCount, isChannel) &&
         allEntries(config.outputs, config.outputCount, isChannel) && allEntries(config.maps, config.mapCount, isMap);
}

DataFlowRC checkConfig(Element& bin, const BinConfig* config) {
  if (!config || !isWellFormed(*config)) {
    return failWith(bin, DataFlowRC::UnknownObjectType, "Bin configuration is malformed.");
  }
  Set<std::string_view> names;
  for (const BinElement& entry : childEntries(*config)) {
    if (failed(checkElementName(&bin, entry.name))) return DataFlowRC::UnknownObjectType;
    if (!names.emplace(entry.name).second) {
      return failWith(bin, DataFlowRC::NameNotUnique, "Duplicate name \"%s\" in \"%s\".", entry.name,
                      bin.fullName.c_str());
    }
  }
  for (const BinSettingMap& map : arrayOf(config->maps, config->mapCount)) {
    Key kind{};
    VRN_TRY(dataFlowFindKey(bin, map.kind, kind));
  }
  return DataFlowRC::Ok;
}

void takeObject(Element& bin, RcPtr<CntrObj> object) {
  Bin& inside = binOf(bin);
  inside.configObject = object;
  const BinConfig counts = inside.config() ? *inside.config() : BinConfig{};
  inside.capacity = {counts.connectionCount, counts.elementCount, counts.inputCount, counts.outputCount,
                     counts.mapCount};
  dataFlowBinStoreConfig(bin, std::move(object));
}

void readMaps(Bin& bin, const BinConfig& config) {
  for (const BinSettingMap& entry : arrayOf(config.maps, config.mapCount)) {
    SettingMap map{.name = entry.name, .kind = findKey(entry.kind).value_or(Key{})};
    for (size_t start = 0; start < entry.targetsSize; start += map.targets.back().size() + 1) {
      map.targets.emplace_back(entry.targets + start);
    }
    adoptMap(bin, std::move(map));
  }
}

DataFlowRC createElements(Element& bin, const BinConfig& config) {
  for (const BinElement& entry : childEntries(config)) {
    RcPtr<Element> element;
    VRN_TRY(constructElement(&bin, entry.type, entry.name, element));
    adoptElement(binOf(bin), std::move(element));
  }
  return DataFlowRC::Ok;
}

// A target may lie in a nested bin whose own "config" is still to come. It waits in the store until then.
DataFlowRC installMap(Element& bin, const SettingMap& map) {
  VRN_TRY(ensureSettingRecord(bin, map.name, map.kind));
  for (const String& target : map.targets) VRN_TRY(ensureSettingRecord(bin, target, map.kind));
  if (isBinSetting(map.name)) return DataFlowRC::Ok;

  const DataFlowSettingKey& kind = keyRecord(map.kind);
  if (kind.category == SettingCategory::Config) {
    const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(bin, map.name);
    VRN_TRY(checkSettingType(bin, map.name, *setting, kind.type));
    setting->mapped = true;
  }
  return dataFlowWatchSetting(bin, map.name);
}

DataFlowRC rebuild(Element& bin, const RcPtr<CntrObj>& object) {
  Bin& inside = binOf(bin);
  dropElements(inside);
  inside.mapsByName.clear();
  inside.maps.clear();
  takeObject(bin, object);

  // An element that declares a map as it is created changes a copy, because `object` is shared.
  if (const BinConfig* config = inside.config()) {
    readMaps(inside, *config);
    VRN_TRY(createElements(bin, *config));
  }
  VRN_TRY(dataFlowBinLoadChannels(bin, Direction::In));
  VRN_TRY(dataFlowBinLoadChannels(bin, Direction::Out));
  for (size_t i = 0; i < inside.maps.size(); ++i) VRN_TRY(installMap(bin, *inside.maps[i]));
  return DataFlowRC::Ok;
}

}  // namespace

DataFlowRC applyConfig(Element& bin, RcPtr<CntrObj> object) {
  VRN_TRY(requireIdle(bin, keyName(Key::Config)));
  if (object) VRN_TRY(checkConfig(bin, object->as<BinConfig>()));

  const TreeBusy busy(*bin.tree);
  binOf(bin).configuring = true;
  const DataFlowRC rc = rebuild(bin, object);
  binOf(bin).configuring = false;
  return rc;
}

DataFlowRC dataFlowBinEditConfig(Element& bin, BinConfig*& config) {
  VRN_TRY(requireBin(bin));
  const RcPtr<CntrObj>& object = binOf(bin).configObject;
  if (!object) return DataFlowRC::ConfigMissing;

  const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(bin, Key::Config);
  const bool isStored = setting && setting->value.object() == object.get();
  if (object->isStatic() || !isStored || rcRefCount(object.get()) > 2) {  // The bin and its setting are two.
    GS_Result result;
    RcPtr<CntrObj> clone = Cntr_ObjClone(&result, *object);
    if (!clone) return failWith(bin, DataFlowRC::Failed, "%s", result.text());
    takeObject(bin, std::move(clone));
  }
  config = object->asMutable<BinConfig>();
  return DataFlowRC::Ok;
}

void dataFlowBinStoreConfig(Element& bin, RcPtr<CntrObj> object) {
  const TreeLock lock(*bin.tree);
  if (const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(bin, Key::Config)) {
    setting->value.reference = std::move(object);
    setting->hasValue = true;
  }
}

}  // namespace vrn
