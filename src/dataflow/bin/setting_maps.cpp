// Setting maps, by which a bin offers settings of its elements under names of its own.

#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

// Maps may lead to maps. Bins cannot nest as deep as this, so only a hostile model gets there.
constexpr int kMaxForwardingDepth = 64;

// Nor can maps that branch again and again make one access take for ever.
constexpr size_t kMaxForwardedTargets = 1 << 14;

DataFlowRC writeTargets(Element& bin, const SettingMap& map, const DataFlowSetting& setting) {
  const SettingValue value = setting.value;
  for (size_t i = 0; i < map.targets.size(); ++i) {  // An element may add a target as it takes the value.
    StoreKey key;
    VRN_TRY(storeKeyOf(bin, map.targets[i], key));
    VRN_TRY(writeSetting(dataFlowGetRoot(bin), key.view(), setting.key->type, value));
  }
  return DataFlowRC::Ok;
}

DataFlowRC readTargets(Element& bin, const SettingMap& map, DataFlowSetting& setting) {
  Element& root = dataFlowGetRoot(bin);
  DataFlowRC rc = DataFlowRC::Ok;
  for (size_t i = 0; i < map.targets.size(); ++i) {
    StoreKey key;
    VRN_TRY(storeKeyOf(bin, map.targets[i], key));

    // A result that no element stands behind would read as zero, and hide the targets after it.
    const bool isResult = setting.key->category == SettingCategory::Result;
    if (isResult && !kvStoreIsWatched(*root.tree->store, key.view())) continue;

    if (failed(rc)) dataFlowSetErrorText(root, "");
    rc = readSetting(root, key.view(), setting.key->type, setting.value);
    if (!failed(rc)) break;
  }
  return rc;
}

DataFlowRC extendMap(Element& bin, size_t index, Key kind, SettingName target) {
  SettingMap& map = *binOf(bin).maps[index];
  if (!target.isNull() && std::ranges::count(map.targets, target.text())) return DataFlowRC::Ok;
  if (target.isNull() && !map.targets.empty()) {
    return failWith(bin, DataFlowRC::WrongSettingType, "A mapping for setting \"%s\" exists - cannot add NULL.",
                    map.name.c_str());
  }
  if (map.kind != kind) {
    return failWith(bin, DataFlowRC::WrongSettingType, "Setting map is not consitent, previous: \"%s\", new: \"%s\"\n",
                    keyName(map.kind), keyName(kind));
  }
  if (target.isNull()) return DataFlowRC::Ok;

  VRN_TRY(requireConfigObject(bin));
  map.targets.emplace_back(target.text());
  writeConfig(binOf(bin));
  return DataFlowRC::Ok;
}

const SettingMap* mapOnto(const Bin& bin, std::string_view target) {
  for (const RcPtr<SettingMap>& map : bin.maps) {
    if (std::ranges::count(map->targets, target)) return map.get();
  }
  return nullptr;
}

}  // namespace

bool isMapName(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && !name.ends_with('.') && name.find("..") == std::string_view::npos;
}

void adoptMap(Bin& bin, SettingMap map) {
  bin.maps.push_back(makeRc<SettingMap>(std::move(map)));
  bin.mapsByName.emplace(bin.maps.back()->name, bin.maps.size() - 1);
}

DataFlowRC dataFlowBinMapSetting(Element& bin, std::string_view name, SettingName kind, SettingName target) {
  VRN_TRY(requireBin(bin));
  Bin& inside = binOf(bin);
  Key key{};
  VRN_TRY(dataFlowFindKey(bin, kind, key));
  if (!isMapName(name)) {
    return failWith(bin, DataFlowRC::InvalidArgument, "Invalid setting name \"%.*s\".", VRN_TEXT_ARGS(name));
  }
  if (const auto known = inside.mapsByName.find(name); known != inside.mapsByName.end()) {
    return extendMap(bin, known->second, key, target);
  }

  VRN_TRY(requireConfigObject(bin));
  VRN_TRY(ensureSettingRecord(bin, name, key));
  adoptMap(inside, {.name = String(name), .kind = key});
  if (target.isNull()) writeConfig(inside);
  VRN_TRY(extendMap(bin, inside.maps.size() - 1, key, target));
  return isBinSetting(name) ? DataFlowRC::Ok : dataFlowWatchSetting(bin, name);
}

DataFlowRC forwardSetting(Element& bin, std::string_view name, DataFlowSetting& setting) {
  const auto known = binOf(bin).mapsByName.find(name);
  if (known == binOf(bin).mapsByName.end()) return dataFlowReportUnknownSetting(bin, name);

  // A target may be a "config" that replaces this map, or this bin.
  const RcPtr<SettingMap> map = binOf(bin).maps[known->second];
  const RcPtr<DataFlowTree> tree = bin.tree;
  if (tree->forwardingDepth == 0) tree->forwardedTargets = 0;
  tree->forwardedTargets += map->targets.size();
  if (map->forwarding || tree->forwardingDepth == kMaxForwardingDepth ||
      tree->forwardedTargets > kMaxForwardedTargets) {
    return failWith(bin, DataFlowRC::InconsistentSettings, "The mapping of setting \"%s\" does not end.",
                    map->name.c_str());
  }
  map->forwarding = true;
  ++tree->forwardingDepth;
  const DataFlowRC rc = setting.readRequest ? readTargets(bin, *map, setting) : writeTargets(bin, *map, setting);
  --tree->forwardingDepth;
  map->forwarding = false;
  return rc;
}

ExposedSetting dataFlowFindMappedSetting(Element& element, std::string_view name) {
  ExposedSetting exposed{&element, String(name)};
  String path(name);
  for (const Element* inner = &element; inner->parent; inner = inner->parent) {
    path = dataFlowJoinKey(inner->shortName(), path);
    if (const SettingMap* map = mapOnto(*inner->parent->asBin(), path)) {
      path = map->name;
      exposed = {inner->parent, path};
    }
  }
  return exposed;
}

}  // namespace vrn
