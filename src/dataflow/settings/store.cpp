/*
 * Ties elements to their tree's key-value store: it makes the setting records, subscribes an
 * element's callbacks to their keys and hands stored values to the element's setting operation. A
 * changed record goes from announceSetting into the store, whose callbacks lead through watch and
 * deliverSetting to apply. A refusal comes back in the tree's refusal field and the store's detail
 * text, from which outcome makes the return code and the element's message. createSettings has to
 * run before dataFlowWatchElement, and dataFlowUnwatchAll undoes both.
 */
#include "dataflow/settings/store.h"

#include <cstring>

#include "dataflow/bin/bin.h"
#include "dataflow/element/clock.h"
#include "dataflow/element/error.h"
#include "dataflow/settings/access.h"
#include "dataflow/settings/object_store.h"

namespace vrn {
namespace {

constexpr const char* kProfileSettings[] = {kProfileRealTime, kProfileMaxDuration};

DataFlowSetting* findRecord(const Element& element, const StoreKey& key) {
  return static_cast<DataFlowSetting*>(kvStoreFind(*element.tree->store, key.view()));
}

// Null if a watcher of the key refuses.
DataFlowSetting* ensureRecord(Element& element, const StoreKey& key, Key kind) {
  // The record made here lives only to the end of the statement unless the store keeps its own
  // reference, so the second lookup tells whether it went in. An existing record is left as it is,
  // whatever its kind.
  if (!findRecord(element, key)) storePut(*element.tree->store, key.view(), makeRc<DataFlowSetting>(kind).get());
  return findRecord(element, key);
}

// A map may have named the setting before its element existed, and given it the map's own kind.
DataFlowRC claimRecord(Element& element, SettingName name, Key kind, DataFlowSetting*& setting) {
  StoreKey key;
  VRN_TRY(storeKeyOf(element, name, key));
  setting = ensureRecord(element, key, kind);
  if (!setting) return DataFlowRC::RegistrationFailed;
  const DataFlowSettingKey& record = keyRecord(kind);
  // A value written before the element existed survives if its type agrees. Otherwise it sits in a
  // member of SettingValue that the new kind does not read, so the record starts afresh, as a
  // result does. It is overwritten in place, which keeps pointers to it valid.
  if (setting->key->type != record.type || record.category == SettingCategory::Result) *setting = DataFlowSetting(kind);
  setting->key = &record;
  setting->mapped = false;
  // Marks the key as the element's own even before a watcher is attached, so that
  // dataFlowUnwatchAll takes the record out of the store.
  element.watches->watched.insert_or_assign(String(key.view()), true);
  return DataFlowRC::Ok;
}

bool accepts(const Element& element, const char* name, const DataFlowSettingKey& key, std::string_view typeName) {
  // The rows speak for the element's own settings, not for a map or a subscription of the same kind.
  const auto row = std::ranges::find(element.type->settings, key.index, &SettingRow::key);
  if (row != element.type->settings.end() && !row->acceptedTypes.empty() && std::strcmp(name, key.name) == 0) {
    return std::ranges::find(row->acceptedTypes, typeName) != row->acceptedTypes.end();
  }
  return !key.acceptedType || typeName == key.acceptedType;
}

double secondsOf(uint64_t ticks) {
  const double rate = clockTicksPerSecond();
  return rate > 0 ? static_cast<double>(ticks) / rate : 0;
}

DataFlowRC apply(Element& element, const char* name, DataFlowSetting& setting) {
  // The two profile results are answered from the element's push times and do not reach its
  // setting operation.
  if (setting.key->index == Key::ResultDouble) {
    const bool isTotal = std::strcmp(name, kProfileRealTime) == 0;
    if (isTotal || std::strcmp(name, kProfileMaxDuration) == 0) {
      setting.value.real = secondsOf(isTotal ? element.pushTimes.total : element.pushTimes.longest);
      return DataFlowRC::Ok;
    }
  }
  const CntrObj* object = setting.key->type == SettingType::Object ? setting.value.object() : nullptr;
  // Only a written object is checked. Null passes, as it clears the setting, and on a read the
  // element itself supplies the value.
  if (object && !setting.readRequest && !accepts(element, name, *setting.key, object->typeName())) {
    return failWith(element, DataFlowRC::WrongSettingType, "Object \"%s\" is not valid for setting \"%s\"",
                    object->typeName(), name);
  }
  if (!element.asBin() || isBinSetting(name)) SweepMark::awaitRest(element);
  return takeStatus(element, element.runSetting(name, setting));
}

// What an element's watchers do. A refusal travels to whoever made the change as the tree's `refusal` and the store's
// detail text.
int watch(KvStore& store, KvEvent event, std::string_view name, void* value, Element& owner) {
  // Holds the record during the delivery, which can remove it from the store; its removed flag is
  // still read afterwards.
  const RcPtr<DataFlowSetting> setting = static_cast<DataFlowSetting*>(value);
  if (event != KvEvent::Set || !setting->hasValue) return kKvOk;

  // Taking a value can mean a new "config" for the element's own bin, which drops the element and its settings.
  const RcPtr<Element> element = &owner;
  const RcPtr<DataFlowTree> tree = owner.tree;
  StoreKey terminated;
  terminated.push(name);
  tree->refusal = deliverSetting(owner, terminated.c_str(), *setting);
  // A removed record stops the store from going on with it, though nothing was refused; outcome
  // tells the two apart by the refusal code.
  if (!failed(tree->refusal)) return setting->removed ? kKvStopped : kKvOk;

  kvStoreSetErrorDetail(store, dataFlowGetErrorText(owner));
  dataFlowSetErrorText(owner, "");
  return kKvStopped;
}

int dataFlowSettingWatcher(KvStore& store, KvEvent event, std::string_view key, void* value, void* userData) {
  auto& element = *static_cast<Element*>(userData);
  const std::string_view prefix = element.relativeName();
  // For the element "vad", "vad.threshold" becomes "threshold", while "vad2.threshold" stays whole
  // because no point follows the prefix. A key from elsewhere in the tree keeps its full name.
  if (!prefix.empty() && key.starts_with(prefix) && key.substr(prefix.size()).starts_with('.')) {
    key.remove_prefix(prefix.size() + 1);
  }
  return watch(store, event, key, value, element);
}

int subscriptionWatcher(KvStore& store, KvEvent event, std::string_view key, void* value, void* userData) {
  return watch(store, event, key, value, *static_cast<Element*>(userData));
}

DataFlowRC outcome(Element& element, const DataFlowTree& tree, int answer) {
  if (answer == kKvOk || !failed(tree.refusal)) return DataFlowRC::Ok;
  dataFlowSetErrorText(element, kvStoreErrorMessage(tree.store.get()));
  return tree.refusal;
}

DataFlowRC attach(Element& element, const StoreKey& key, const RcPtr<KvCallback>& watcher) {
  // The copy keeps the tree alive for outcome, since subscribing delivers a present value at once
  // and that can drop elements.
  const RcPtr<DataFlowTree> tree = element.tree;
  const bool isRefused = failed(outcome(element, *tree, kvStoreSubscribe(*tree->store, key.view(), watcher)));
  return isRefused ? DataFlowRC::SettingNotApplied : DataFlowRC::Ok;
}

DataFlowRC detach(Element& element, std::string_view key, const RcPtr<KvCallback>& watcher) {
  KvStore& store = *element.tree->store;
  if (kvStoreUnsubscribe(store, key, watcher.get()) == kKvOk) return DataFlowRC::Ok;
  return failWith(element, DataFlowRC::SettingNotApplied, "Unsubscribe failed: %s", kvStoreErrorMessage(&store));
}

// A result that nobody answers any more would read as zero.
void dropIfUnanswered(Element& element, const StoreKey& key) {
  KvStore& store = *element.tree->store;
  DataFlowSetting* setting = findRecord(element, key);
  // Has to follow the unsubscribing, or the caller's own callback would still count as a watcher.
  if (!setting || setting->key->category != SettingCategory::Result || kvStoreIsWatched(store, key.view())) return;
  // Set before the removal, which may free the record.
  setting->removed = true;
  kvStoreRemove(store, key.view());
}

DataFlowRC watchKey(Element& element, const StoreKey& key, bool isOwn) {
  SettingWatches& watches = *element.watches;
  // A key once marked as own stays so when it is later watched as a foreign one; a new key starts
  // as false.
  watches.watched[String(key.view())] |= isOwn;
  // Without this, asking twice would attach the callback twice. The result is ignored, as a first
  // watch has nothing to detach.
  kvStoreUnsubscribe(*element.tree->store, key.view(), watches.watcher.get());
  return attach(element, key, watches.watcher);
}

}  // namespace

// Both callbacks carry a plain pointer to the element and hold no reference through it, so
// dataFlowUnwatchAll has to end their subscriptions before the element goes.
SettingWatches::SettingWatches(Element& element)
    : watcher(kvCallbackNew(dataFlowSettingWatcher, nullptr, &element)),
      subscriber(kvCallbackNew(subscriptionWatcher, nullptr, &element)) {}

size_t dataFlowGetSettingCount(const Element& element) {
  return element.type->keys.size() + (element.asBin() ? binOf(element).maps.size() : 0);
}

SettingEntry dataFlowGetSettingByIndex(const Element& element, size_t index) {
  const Vector<Key>& keys = element.type->keys;
  // Indexes past the type's keys count the bin's maps: with 5 keys, index 6 is maps[1]. The caller
  // keeps the index below dataFlowGetSettingCount.
  if (index < keys.size()) return {&keyRecord(keys[index]), keyName(keys[index])};
  const SettingMap& map = *binOf(element).maps[index - keys.size()];
  return {&keyRecord(map.kind), map.name.c_str()};
}

RcPtr<DataFlowSetting> dataFlowFindSetting(Element& element, SettingName name) {
  return findSettingRecord(element, name);
}

DataFlowSetting* findSettingRecord(Element& element, SettingName name) {
  if (const auto key = name.key()) {
    const Vector<Key>& keys = element.type->keys;
    // The records are in the order of the type's keys. A key that the type lacks gives
    // keys.size(), and a list that is not filled yet or already cleared is too short, so both fall
    // through to the lookup by name.
    const auto index = static_cast<size_t>(std::ranges::find(keys, *key) - keys.begin());
    if (index < element.watches->records.size()) return element.watches->records[index].get();
  }
  StoreKey key;
  if (name.isNull() || failed(dataFlowResolveSettingName(element, name.text(), key))) return nullptr;
  return findRecord(element, key);
}

DataFlowRC ensureSettingRecord(Element& element, SettingName name, Key kind) {
  StoreKey key;
  VRN_TRY(storeKeyOf(element, name, key));
  if (ensureRecord(element, key, kind)) return DataFlowRC::Ok;
  return failWith(element, DataFlowRC::SettingNotApplied, "setting initialization failed for \"%s\".", key.c_str());
}

DataFlowRC announceSetting(Element& element, const StoreKey& key, DataFlowSetting& setting) {
  const RcPtr<DataFlowTree> tree = element.tree;
  if (findRecord(element, key) != &setting) return dataFlowReportUnknownSetting(dataFlowGetRoot(element), key.view());

  // The store treats the record as a value that is handed to it only if its key has lost it in the meantime.
  const int answer = kvStoreSet(*tree->store, key.view(), rcRetain(&setting), releaseStored);
  // The reference just taken is given back while the record keeps its place; without this every
  // announcement would add one.
  if (!setting.removed) rcRelease(&setting);
  return outcome(element, *tree, answer);
}

// The code is kept by the element that was operated on. If the owner kept it too, its next push would fail.
DataFlowRC deliverSetting(Element& element, const char* name, DataFlowSetting& setting) {
  const DataFlowRC rc = dataFlowSetRC(element, apply(element, name, setting));
  if (failed(rc)) {
    dataFlowGetErrorText(element);
    dataFlowSetRC(element, DataFlowRC::Ok);
  }
  return rc;
}

DataFlowRC createSettings(Element& element) {
  DataFlowSetting* setting = nullptr;
  for (const Key key : element.type->keys) {
    VRN_TRY(claimRecord(element, keyName(key), key, setting));
    // Kept in the order of the type's keys, on which findSettingRecord relies. The profile results
    // below get no entry here and are found by name.
    element.watches->records.emplace_back(setting);
  }
  for (const char* name : kProfileSettings) VRN_TRY(claimRecord(element, name, Key::ResultDouble, setting));
  return DataFlowRC::Ok;
}

DataFlowRC dataFlowWatchElement(Element& element) {
  const auto isWatched = [&](SettingName name) { return !failed(dataFlowWatchSetting(element, name)); };
  const bool ok =
      std::ranges::all_of(element.type->keys, isWatched) && std::ranges::all_of(kProfileSettings, isWatched);
  return ok ? DataFlowRC::Ok : DataFlowRC::RegistrationFailed;
}

DataFlowRC dataFlowWatchSetting(Element& element, SettingName name) {
  StoreKey key;
  VRN_TRY(storeKeyOf(element, name, key));
  return watchKey(element, key, true);
}

DataFlowRC dataFlowWatchKey(Element& element, std::string_view storeKey) {
  StoreKey key;
  VRN_TRY(storeKeyOf(dataFlowGetRoot(element), storeKey, key));
  return watchKey(element, key, false);
}

DataFlowRC dataFlowUnwatchKey(Element& element, std::string_view storeKey) {
  return detach(element, storeKey, element.watches->watcher);
}

void dataFlowUnwatchAll(Element& element) {
  const TreeLock lock(*element.tree);
  KvStore& store = *element.tree->store;
  SettingWatches& watches = *element.watches;
  // Both lists are emptied before the loops run, so that nothing called from within can change
  // what is being iterated.
  for (const String& key : std::exchange(watches.subscriptions, {})) {
    kvStoreUnsubscribe(store, key, watches.subscriber.get());
  }
  for (const auto& [key, isOwn] : std::exchange(watches.watched, {})) {
    kvStoreUnsubscribe(store, key, watches.watcher.get());
    if (!isOwn) continue;
    if (auto* setting = static_cast<DataFlowSetting*>(kvStoreFind(store, key))) setting->removed = true;
    kvStoreRemove(store, key);
  }
  watches.records.clear();
}

DataFlowRC dataFlowSubscribe(Element& element, std::string_view storeKey, SettingName kind) {
  return guarded(element, [&] {
    Key index{};
    StoreKey key;
    VRN_TRY(dataFlowFindKey(element, kind, index));
    VRN_TRY(storeKeyOf(dataFlowGetRoot(element), storeKey, key));
    if (!ensureRecord(element, key, index)) {
      return failWith(element, DataFlowRC::SettingNotApplied, "bin setting initialization failed for \"%s\".",
                      key.c_str());
    }
    SettingWatches& watches = *element.watches;
    // Noted before attaching, since that can already deliver a value, and a dataFlowUnwatchAll
    // during the delivery has to find the subscription.
    watches.subscriptions.emplace_back(key.view());
    const DataFlowRC rc = attach(element, key, watches.subscriber);
    if (failed(rc)) kvStoreUnsubscribe(*element.tree->store, key.view(), watches.subscriber.get());
    return rc;
  });
}

DataFlowRC dataFlowUnsubscribe(Element& element, std::string_view storeKey) {
  return guarded(element, [&] {
    StoreKey key;
    VRN_TRY(storeKeyOf(dataFlowGetRoot(element), storeKey, key));
    Vector<String>& keys = element.watches->subscriptions;
    if (const auto found = std::ranges::find(keys, key.view()); found != keys.end()) keys.erase(found);
    VRN_TRY(detach(element, key.view(), element.watches->subscriber));
    dropIfUnanswered(element, key);
    return DataFlowRC::Ok;
  });
}

}  // namespace vrn
