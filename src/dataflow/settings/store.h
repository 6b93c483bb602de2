// The engine's own view of the setting store: which settings an element has, their records, and the watchers through
// which changes reach it. Nothing here follows the entry rule; the caller holds the tree-wide lock if workers may run.
#pragma once

#include "core/base/maps.h"
#include "core/collections/kv_store.h"
#include "dataflow/element/instance.h"

namespace vrn {

// Every element has these two results, in seconds: its total and its longest push.
inline constexpr const char* kProfileRealTime = "profile:real-time";
inline constexpr const char* kProfileMaxDuration = "profile:max-duration";

// What ties an element to the store.
struct SettingWatches {
  explicit SettingWatches(Element& element);

  Vector<RcPtr<DataFlowSetting>> records;  // One for each key of its type, so that a Key finds its record directly.

  RcPtr<KvCallback> watcher;
  Map<String, bool> watched;  // Store keys, each with whether the setting is the element's own.

  RcPtr<KvCallback> subscriber;
  Vector<String> subscriptions;
};

struct SettingEntry {
  const DataFlowSettingKey* key;
  const char* name;  // Valid until the element's settings change.
};

// An element's settings are numbered: the keys of its class, the rows of its type, and then the maps of a bin.
size_t dataFlowGetSettingCount(const Element& element);
SettingEntry dataFlowGetSettingByIndex(const Element& element, size_t index);

// The record as it is stored, with nothing computed or read through a map; null if there is none.
RcPtr<DataFlowSetting> dataFlowFindSetting(Element& element, SettingName name);

// The same without a reference, for a caller that runs nothing which could drop the record before it is done with it.
DataFlowSetting* findSettingRecord(Element& element, SettingName name);

// What reading a setting without a value gives: NoValue, or zero and null.
enum class Absent : bool { Fails, IsNull };

// The work of dataFlowGetValue and dataFlowSetValue.
DataFlowRC readSetting(Element& element, SettingName name, SettingType type, SettingValue& value,
                       Absent absent = Absent::Fails);
DataFlowRC writeSetting(Element& element, SettingName name, SettingType type, SettingValue value);

DataFlowRC checkSettingType(Element& element, SettingName name, const DataFlowSetting& setting, SettingType type);

// dataFlowResolveSettingName with a message.
DataFlowRC storeKeyOf(Element& element, SettingName name, StoreKey& key);

// The work of dataFlowEnsureSetting.
DataFlowRC ensureSettingRecord(Element& element, SettingName name, Key kind);

// Puts a record that has been changed in place into the store again, so that its watchers see it. If one refuses, its
// code is returned, and its message becomes the detail text of `element`.
DataFlowRC announceSetting(Element& element, const StoreKey& key, DataFlowSetting& setting);

// Hands one of the element's settings to its setting operation, as its watcher does.
DataFlowRC deliverSetting(Element& element, const char* name, DataFlowSetting& setting);

// Gives a new element the records of its settings, and then, after its creation, attaches its watcher to them.
DataFlowRC createSettings(Element& element);
DataFlowRC dataFlowWatchElement(Element& element);

// Attach the element's watcher, which is told of a present value at once; asking again only tells it again. The setting
// that dataFlowWatchSetting names is the element's own, and leaves the store with it.
DataFlowRC dataFlowWatchSetting(Element& element, SettingName name);
DataFlowRC dataFlowWatchKey(Element& element, std::string_view storeKey);
DataFlowRC dataFlowUnwatchKey(Element& element, std::string_view storeKey);

// Ends all the element's watches and subscriptions, and removes its settings from the store.
void dataFlowUnwatchAll(Element& element);

}  // namespace vrn
