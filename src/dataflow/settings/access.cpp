#include "dataflow/settings/access.h"

#include "core/container/keyed_values.h"
#include "core/util/version.h"
#include "dataflow/bin/bin.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/store.h"

namespace vrn {
namespace {

const char* typeDescription(SettingType type) {
  switch (type) {
    case SettingType::Double:
      return "a double";
    case SettingType::Int:
      return "an integer";
    case SettingType::Object:
      return "an Object";
    case SettingType::Ref:
      return "a ref-counted pointer";
  }
  return "an unknown data type";
}

DataFlowRC reportNoValue(Element& element, SettingName name) {
  return failWith(element, DataFlowRC::NoValue, "Setting \"%.*s\" has no value.", VRN_TEXT_ARGS(name.text()));
}

// For a name that has no record. It may still be watched, and then `describeWatched` says so.
DataFlowRC reportMissing(Element& element, SettingName name,
                         DataFlowRC (*describeWatched)(Element&, SettingName) = reportNoValue) {
  StoreKey key;
  VRN_TRY(storeKeyOf(element, name, key));
  if (kvStoreIsWatched(*element.tree->store, key.view())) return describeWatched(element, name);
  return dataFlowReportUnknownSetting(element, name.text());
}

bool needsInitialisation(const Element& element, const DataFlowSettingKey& key) {
  const DataFlowTree& tree = *element.tree;
  if (tree.uninitialisedBins == 0 || tree.busy > 0) return false;
  if (key.category == SettingCategory::Config || key.category == SettingCategory::Result) return false;
  return key.index != Key::MetaString && key.index != Key::MetaDouble && failed(dataFlowCheckInitOrLoading(tree.root));
}

// Finds the record, in a tree that is ready for its use.
DataFlowRC reach(Element& element, SettingName name, DataFlowSetting*& setting) {
  setting = findSettingRecord(element, name);
  if (setting && needsInitialisation(element, *setting->key)) {
    const DataFlowRC started = dataFlowInit(dataFlowGetRoot(element));
    element.tree->startFailed = failed(started);
    VRN_TRY(started);
    setting = findSettingRecord(element, name);
  }
  return setting ? DataFlowRC::Ok : reportMissing(element, name);
}

DataFlowRC announce(Element& element, SettingName name, DataFlowSetting& setting) {
  StoreKey key;
  VRN_TRY(storeKeyOf(element, name, key));
  return announceSetting(element, key, setting);
}

// Sends a read request to the owner of a setting, and gives back its answer. The record is restored,
// because the request may come in the middle of a write.
DataFlowRC ask(Element& element, SettingName name, DataFlowSetting& setting, SettingValue& answer) {
  DataFlowSetting before = setting;
  setting.readRequest = setting.hasValue = true;
  // The element's own settings are delivered to it; any other is announced to its owner.
  std::optional<Key> ownKey = name.key();
  if (ownKey && !std::ranges::count(element.watches->records, &setting, &RcPtr<DataFlowSetting>::get)) ownKey.reset();
  const DataFlowRC rc = ownKey ? deliverSetting(element, keyName(*ownKey), setting) : announce(element, name, setting);
  answer = std::exchange(setting.value, std::move(before.value));
  setting.readRequest = before.readRequest;
  setting.hasValue = before.hasValue && setting.key->category != SettingCategory::Live;  // The element knows better.
  return rc;
}

template <typename Value>
DataFlowRC getMember(Element& element, SettingName name, SettingType type, Value SettingValue::*member, Value& out) {
  SettingValue value;
  VRN_TRY(dataFlowGetValue(element, name, type, value));
  out = std::move(value.*member);
  return DataFlowRC::Ok;
}

// Texts go to reference settings as they are, and to object settings in a container.
SettingType typeForText(Element& element, SettingName name) {
  const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(element, name);
  return setting && setting->key->type == SettingType::Ref ? SettingType::Ref : SettingType::Object;
}

RcPtr<CntrObj> wrapText(const char* text) {
  constexpr std::string_view kKey = "key";
  return text ? makeKeyedString(kKey, text) : makeKeyed(kKey, std::string_view());
}

std::optional<std::string_view> textIn(const SettingValue& value) {
  if (!value.reference) return "";
  if (const char* text = rcAsText(value.reference.get())) return text;
  const KeyedString* record = value.object() ? value.object()->as<KeyedString>() : nullptr;
  return record ? std::optional(textOf(*record)) : std::nullopt;
}

template <typename Value, typename Read>
std::optional<Value> tryRead(Element& element, SettingName name, Read read) {
  Value value{};
  if (!failed(read(element, name, value))) return value;
  dataFlowClearError(element);
  return std::nullopt;
}

}  // namespace

std::optional<double> tryGetDouble(Element& element, SettingName name) {
  return tryRead<double>(element, name, dataFlowGetDouble);
}

std::optional<int32_t> tryGetInt(Element& element, SettingName name) {
  return tryRead<int32_t>(element, name, dataFlowGetInt);
}

std::optional<String> tryGetString(Element& element, SettingName name) {
  return tryRead<String>(element, name, dataFlowGetString);
}

DataFlowRC checkSettingType(Element& element, SettingName name, const DataFlowSetting& setting, SettingType type) {
  if (setting.key->type == type) return DataFlowRC::Ok;
  return failWith(element, DataFlowRC::WrongSettingType, "Setting \"%.*s\" requires %s, not %s.",
                  VRN_TEXT_ARGS(name.text()), typeDescription(setting.key->type), typeDescription(type));
}

DataFlowRC readSetting(Element& element, SettingName name, SettingType type, SettingValue& value, Absent absent) {
  DataFlowSetting* found = nullptr;
  VRN_TRY(reach(element, name, found));
  VRN_TRY(checkSettingType(element, name, *found, type));
  // A stored value is copied before anything else runs; an element that is asked may drop the record meanwhile.
  if (!found->key->isComputed() && found->hasValue) {
    value = found->value;
    return DataFlowRC::Ok;
  }

  const RcPtr<DataFlowSetting> setting(found);
  SettingValue answer;
  if (setting->key->isComputed()) {
    VRN_TRY(ask(element, name, *setting, answer));
  } else if (absent == Absent::Fails) {
    const bool isAnswered = setting->mapped && !failed(ask(element, name, *setting, answer));
    if (!isAnswered) return reportNoValue(element, name);
  }
  value = std::move(answer);
  return DataFlowRC::Ok;
}

DataFlowRC writeSetting(Element& element, SettingName name, SettingType type, SettingValue value) {
  DataFlowSetting* found = nullptr;
  VRN_TRY(reach(element, name, found));
  const RcPtr<DataFlowSetting> setting(found);  // Its watchers may drop it.
  if (setting->key->category == SettingCategory::Result) {
    return failWith(element, DataFlowRC::SettingReadOnly, "Setting \"%.*s\" is read-only.", VRN_TEXT_ARGS(name.text()));
  }
  VRN_TRY(checkSettingType(element, name, *setting, type));

  DataFlowSetting before = *setting;
  setting->value = std::move(value);
  setting->hasValue = true;
  setting->readRequest = false;
  const DataFlowRC rc = announce(element, name, *setting);
  setting->readRequest = before.readRequest;
  if (failed(rc) || setting->key->isHandedOver()) {
    setting->value = std::move(before.value);
    setting->hasValue = before.hasValue;
  }
  return rc;
}

DataFlowRC dataFlowGetSettingType(Element& element, SettingName name, SettingCategory* category, SettingType* type) {
  return guarded(element, [&] {
    const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(element, name);
    if (!setting) {
      return reportMissing(element, name, [](Element& reporter, SettingName watched) {
        return failWith(reporter, DataFlowRC::NoValue, "Setting \"%.*s\" is not valid.", VRN_TEXT_ARGS(watched.text()));
      });
    }
    if (category) *category = setting->key->category;
    if (type) *type = setting->key->type;
    return DataFlowRC::Ok;
  });
}

bool dataFlowHasSetting(Element& element, SettingName name) {
  const TreeLock lock(*element.tree);
  return dataFlowFindSetting(element, name) != nullptr;
}

DataFlowRC dataFlowGetValue(Element& element, SettingName name, SettingType type, SettingValue& value) {
  return guarded(element, [&] { return readSetting(element, name, type, value); });
}

DataFlowRC dataFlowGetDouble(Element& element, SettingName name, double& value) {
  return getMember(element, name, SettingType::Double, &SettingValue::real, value);
}

DataFlowRC dataFlowGetInt(Element& element, SettingName name, int32_t& value) {
  return getMember(element, name, SettingType::Int, &SettingValue::integer, value);
}

DataFlowRC dataFlowGetRef(Element& element, SettingName name, RcPtr<void>& reference) {
  return getMember(element, name, SettingType::Ref, &SettingValue::reference, reference);
}

DataFlowRC dataFlowGetObject(Element& element, SettingName name, RcPtr<CntrObj>& object) {
  SettingValue value;
  VRN_TRY(dataFlowGetValue(element, name, SettingType::Object, value));
  object = value.object();
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowGetString(Element& element, SettingName name, String& text) {
  return guarded(element, [&] {
    SettingValue value;
    VRN_TRY(readSetting(element, name, typeForText(element, name), value));
    const std::optional<std::string_view> found = textIn(value);
    if (!found) {
      return failWith(element, DataFlowRC::WrongSettingType, "Setting \"%.*s\" does not hold a string.",
                      VRN_TEXT_ARGS(name.text()));
    }
    text = *found;
    return DataFlowRC::Ok;
  });
}

DataFlowRC dataFlowSetValue(Element& element, SettingName name, SettingType type, SettingValue value) {
  return guarded(element, [&] { return writeSetting(element, name, type, std::move(value)); });
}

DataFlowRC dataFlowSetDouble(Element& element, SettingName name, double value) {
  return dataFlowSetValue(element, name, SettingType::Double, {.real = value});
}

DataFlowRC dataFlowSetInt(Element& element, SettingName name, int32_t value) {
  return dataFlowSetValue(element, name, SettingType::Int, {.integer = value});
}

DataFlowRC dataFlowSetObject(Element& element, SettingName name, RcPtr<CntrObj> object) {
  return dataFlowSetValue(element, name, SettingType::Object, {.reference = std::move(object)});
}

DataFlowRC dataFlowSetRef(Element& element, SettingName name, RcPtr<void> reference) {
  return dataFlowSetValue(element, name, SettingType::Ref, {.reference = std::move(reference)});
}

DataFlowRC dataFlowSetString(Element& element, SettingName name, const char* text) {
  const TreeLock lock(*element.tree);
  if (typeForText(element, name) == SettingType::Object) return dataFlowSetObject(element, name, wrapText(text));
  return dataFlowSetRef(element, name, text ? rcText(text) : nullptr);
}

DataFlowRC dataFlowClearSetting(Element& element, std::string_view storeKey) {
  return guarded(element, [&] {
    Element& root = dataFlowGetRoot(element);
    const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(root, storeKey);
    if (!setting) return reportMissing(root, storeKey);
    setting->value = {};
    setting->hasValue = false;
    return announce(root, storeKey, *setting);
  });
}

DataFlowRC dataFlowStoreObject(Element& element, SettingName name, RcPtr<CntrObj> object) {
  return guarded(element, [&] {
    const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(element, name);
    if (!setting) return reportMissing(element, name);
    VRN_TRY(checkSettingType(element, name, *setting, SettingType::Object));
    setting->value.reference = std::move(object);
    setting->hasValue = true;
    return announce(element, name, *setting);
  });
}

DataFlowRC dataFlowEnsureSetting(Element& element, SettingName name, SettingName kind) {
  return guarded(element, [&] {
    Key key{};
    VRN_TRY(dataFlowFindKey(element, kind, key));
    return ensureSettingRecord(element, name, key);
  });
}

DataFlowRC dataFlowMapSetting(Element& bin, SettingName name, SettingName kind, SettingName target) {
  return guarded(bin, [&] {
    if (name.isNull()) return failWith(bin, DataFlowRC::InvalidArgument, "name argument must not be NULL");
    if (kind.isNull()) return failWith(bin, DataFlowRC::InvalidArgument, "setting argument must not be NULL");
    return dataFlowBinMapSetting(bin, name.text(), kind, target);
  });
}

bool dataFlowCheckConfig(Element& element, SettingName name, DataFlowRC* rc) {
  const TreeLock lock(*element.tree);
  const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(element, name);
  if (setting && setting->holdsSomething()) return true;
  if (rc) {
    const ExposedSetting exposed = dataFlowFindMappedSetting(element, name.text());
    *rc = failWith(*exposed.owner, DataFlowRC::ConfigMissing, "Configuration for \"%s\" not found.",
                   exposed.name.c_str());
  }
  return false;
}

void dataFlowDescribeSettingError(Element& element, SettingName name, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const String message = formatV(pattern, arguments);
  va_end(arguments);

  const TreeLock lock(*element.tree);
  const auto [owner, exposedName] = dataFlowFindMappedSetting(element, name.text());
  dataFlowSetErrorText(element, format("%s: %s %s", owner->fullName.c_str(), exposedName.c_str(), message.c_str()));
}

void dataFlowRaiseMinVersion(Element& element, const char* version) {
  const TreeLock lock(*element.tree);
  const RcPtr<DataFlowSetting> setting = dataFlowFindSetting(element, kMinSdkVersionSetting);
  if (!setting || !setting->hasValue) return;
  if (semverCompare(textIn(setting->value).value_or(""), version) != Semver::Older) return;
  if (!failed(dataFlowGetRC(element)) && failed(dataFlowSetString(element, kMinSdkVersionSetting, version))) {
    dataFlowClearError(element);
  }
}

}  // namespace vrn
