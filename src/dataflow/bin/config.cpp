// The "config" object of a bin: checking one from a file, building the bin from it, and writing it from the bin.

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
  binOf(bin).configObject = object;
  dataFlowBinStoreConfig(bin, std::move(object));
}

void writeChannels(const Vector<DataFlowPort>& ports, BinChannel*& array, uint32_t& count) {
  const std::span channels = allocateArray(array, count, ports.size());
  for (size_t i = 0; i < ports.size(); ++i) {
    setText(channels[i].name, channels[i].nameSize, ports[i].entry->name);
    setText(channels[i].description, channels[i].descriptionSize, ports[i].entry->description);
  }
}

// The record of the structure that the bin has now.
RecordPtr<BinConfig> describe(const Bin& bin) {
  RecordPtr<BinConfig> config = newRecord<BinConfig>();
  setArray(config->connections, config->connectionCount, bin.connections);
  const std::span elements = allocateArray(config->elements, config->elementCount, bin.slotCount());
  for (size_t slot = kFirstElementSlot; slot < bin.slotCount(); ++slot) {
    const Element& element = bin.element(slot);
    setText(elements[slot].type, elements[slot].typeSize, element.type->name);
    setText(elements[slot].name, elements[slot].nameSize, element.shortName());
  }
  writeChannels(bin.inputs, config->inputs, config->inputCount);
  writeChannels(bin.outputs, config->outputs, config->outputCount);

  const std::span maps = allocateArray(config->maps, config->mapCount, bin.maps.size());
  for (size_t i = 0; i < maps.size(); ++i) {
    const SettingMap& map = *bin.maps[i];
    setText(maps[i].name, maps[i].nameSize, map.name);
    setText(maps[i].kind, maps[i].kindSize, keyName(map.kind));
    size_t size = 0;
    for (const String& target : map.targets) size += target.size() + 1;
    std::span targets = allocateArray(maps[i].targets, maps[i].targetsSize, size);
    for (const String& target : map.targets) {
      targets = targets.subspan(std::ranges::copy(target, targets.begin()).out - targets.begin() + 1);
    }
  }
  return config;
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

  if (const BinConfig* config = inside.config()) {
    readMaps(inside, *config);
    const std::span connections = arrayOf(config->connections, config->connectionCount);
    inside.connections.assign(connections.begin(), connections.end());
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
  Bin& inside = binOf(bin);
  inside.configuring = true;
  inside.recordIsStale = false;
  const DataFlowRC rc = rebuild(bin, object);
  inside.configuring = false;
  // An element may have declared a map as it was created. A record that could not be applied stays as it came.
  if (!failed(rc) && std::exchange(inside.recordIsStale, false)) writeConfig(inside);
  return rc;
}

DataFlowRC requireConfigObject(const Element& bin) {
  VRN_TRY(requireBin(bin));
  return binOf(bin).configObject ? DataFlowRC::Ok : DataFlowRC::ConfigMissing;
}

void writeConfig(Bin& bin) {
  if (bin.configuring) {
    bin.recordIsStale = true;
    return;
  }
  takeObject(bin, makeObject(describe(bin)));
}

void dataFlowBinStoreConfig(Element& bin, RcPtr<CntrObj> object) {
  const TreeLock lock(*bin.tree);
  if (const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(bin, Key::Config)) {
    setting->value.reference = std::move(object);
    setting->hasValue = true;
  }
}

}  // namespace vrn
