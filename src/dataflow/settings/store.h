// The engine's own view of the setting store: which settings an element has, their records, and the watchers through
// which changes reach it. Nothing here follows the entry rule; the caller holds the tree-wide lock if workers may run.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

// Every element has these two results, in seconds: its total and its longest push.
inline constexpr const char* kProfileRealTime = "profile:real-time";
inline constexpr const char* kProfileMaxDuration = "profile:max-duration";

struct SettingEntry {
  const DataFlowSettingKey* key;
  const char* name;  // Valid until the element's settings change.
};

// An element's settings are numbered: the keys of its class, the rows of its type, and then the maps of a bin.
size_t dataFlowGetSettingCount(const DataFlow& element);
SettingEntry dataFlowGetSettingByIndex(const DataFlow& element, size_t index);

// The record as it is stored, with nothing computed or read through a map; null if there is none.
RcPtr<DataFlowSetting> dataFlowFindSetting(DataFlow& element, SettingName name);

// Gives a new element the records of its settings, and then, after vmtCreate, attaches its watcher to them.
DataFlowRC dataFlowCreateSettings(DataFlow& element);
DataFlowRC dataFlowWatchElement(DataFlow& element);

// Attach the element's watcher, which is told of a present value at once. It is never attached twice. The setting
// that dataFlowWatchSetting names is the element's own, and leaves the store with it.
DataFlowRC dataFlowWatchSetting(DataFlow& element, SettingName name);
DataFlowRC dataFlowWatchKey(DataFlow& element, std::string_view storeKey);
DataFlowRC dataFlowUnwatchKey(DataFlow& element, std::string_view storeKey);

// Ends all the element's watches and subscriptions, and removes its settings from the store.
void dataFlowUnwatchAll(DataFlow& element);

}  // namespace vrn
