/*
 * Keeps values under string keys and lets callbacks watch a key, refuse its changes or walk the
 * store. Entries are found through an index, while a separate key list gives the order of a walk;
 * adding and dropping keep the two in step. Set and remove ask the watchers first, and go ahead
 * only if none of those called answers other than 0. Callbacks may use the store themselves, so an
 * entry found before a notification is looked up again after it.
 */
#include "core/collections/kv_store.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vrn {

// Never changed once an entry holds it, so a notification can walk it while its watchers come and go.
struct KvWatchers {
  static constexpr const char* kRcName = "KvStore watchers";
  Vector<RcPtr<KvCallback>> items;
};

// Owns the value only when there is a destructor; with none, freeing it is left to others.
struct KvEntry {
  ~KvEntry() {
    if (destructor) destructor(value);
  }

  RcPtr<KvWatchers> watchers;  // May be null.
  KvDestructor destructor = nullptr;
  void* value = nullptr;
  // Tells a stored null from no value: subscribing to a missing key makes an entry without one.
  bool hasValue = false;
};

namespace {

std::span<const RcPtr<KvCallback>> watchersOf(const KvEntry* entry) {
  if (!entry || !entry->watchers) return {};
  return entry->watchers->items;
}

RcPtr<KvWatchers> copyWatchers(const KvEntry& entry) {
  const auto watchers = watchersOf(&entry);
  auto copy = makeRc<KvWatchers>();
  copy->items.assign(watchers.begin(), watchers.end());
  return copy;
}

void begin(KvStore& store) {
  store.rc = kKvOk;
  store.detail.clear();
}

KvEntry* findEntry(const KvStore& store, std::string_view key) {
  const auto found = store.index.find(key);
  return found == store.index.end() ? nullptr : found->second.get();
}

KvEntry& findOrAddEntry(KvStore& store, std::string_view key) {
  if (KvEntry* known = findEntry(store, key)) return *known;
  return *store.index.emplace(store.keys.findOrInsert(key).key, makeOwned<KvEntry>()).first->second;
}

// The entry dies last, when the store is whole again for whatever its destructors do.
void dropEntry(KvStore& store, std::string_view key) {
  const auto dropped = store.index.extract(key);
  store.keys.remove(key);
}

// Calls those of the present watchers that are still subscribed when their turn comes.
int notify(KvStore& store, const KvEntry& entry, KvEvent event, std::string_view key, void* value) {
  // A watcher may unsubscribe or remove the key, which drops the entry's hold on this list.
  // `entry` must not be read once the first watcher has run.
  const RcPtr<KvWatchers> held = entry.watchers;
  const auto watchers = watchersOf(&entry);
  for (const RcPtr<KvCallback>& watcher : watchers) {
    // The first needs no check, as nothing has run yet. With A and B subscribed, B is skipped if A
    // unsubscribes it or removes the key; a watcher that A adds is not in the held list.
    if (&watcher != watchers.data() && std::ranges::count(watchersOf(findEntry(store, key)), watcher) == 0) continue;
    if (event != KvEvent::Set) value = kvStoreFind(store, key);  // An earlier watcher may have replaced it.
    if (const int answer = watcher->function(store, event, key, value, watcher->userData)) return answer;
  }
  return kKvOk;
}

}  // namespace

KvStore::KvStore() = default;

// Asks for the first key anew each time, because a value's destructor may change the store.
// Watchers are not told.
KvStore::~KvStore() {
  while (const SkipListStore::Node* node = keys.first()) dropEntry(*this, node->key);
}

RcPtr<KvCallback> kvCallbackNew(KvCallback::Function function, KvDestructor release, void* userData) {
  return function ? makeRc<KvCallback>(function, release, userData) : nullptr;
}

int kvStoreSet(KvStore& store, std::string_view key, void* value, KvDestructor destructor) {
  begin(store);
  if (const int refusal = notify(store, findOrAddEntry(store, key), KvEvent::Set, key, value)) {
    // A refused value is destroyed here, unless the entry already holds that very pointer.
    if (destructor && kvStoreFind(store, key) != value) destructor(value);
    return store.rc = refusal;
  }
  KvEntry& entry = findOrAddEntry(store, key);
  void* oldValue = std::exchange(entry.value, value);
  const KvDestructor oldDestructor = std::exchange(entry.destructor, destructor);
  entry.hasValue = true;
  // Runs once the new value is in place, so a destructor that reads the key finds that one.
  // Setting the same pointer again only swaps the destructor.
  if (oldDestructor && oldValue != value) oldDestructor(oldValue);
  return store.rc = kKvOk;
}

int kvStoreGet(KvStore& store, std::string_view key, void** value) {
  begin(store);
  const KvEntry* entry = findEntry(store, key);
  if (!entry) return store.rc = kKvKeyNotFound;
  if (!entry->hasValue) return store.rc = kKvNoValue;
  if (value) *value = entry->value;
  return kKvOk;
}

// Leaves the last code and detail alone, so `notify` can use it between watchers. Null may mean a
// missing key, no value or a stored null.
void* kvStoreFind(const KvStore& store, std::string_view key) {
  const KvEntry* entry = findEntry(store, key);
  return entry ? entry->value : nullptr;
}

// Removing a missing key succeeds. After a refusal the entry is not dropped.
int kvStoreRemove(KvStore& store, std::string_view key) {
  begin(store);
  const KvEntry* entry = findEntry(store, key);
  if (!entry) return kKvOk;
  const KvEvent event = entry->hasValue ? KvEvent::Remove : KvEvent::RemoveEmpty;
  if (const int refusal = notify(store, *entry, event, key, entry->value)) return store.rc = refusal;
  dropEntry(store, key);
  return store.rc = kKvOk;
}

int kvStoreSubscribe(KvStore& store, std::string_view key, RcPtr<KvCallback> watcher) {
  begin(store);
  if (!watcher) return store.rc = kKvInvalidArgument;
  KvEntry& entry = findOrAddEntry(store, key);
  const RcPtr<KvWatchers> watchers = copyWatchers(entry);
  watchers->items.push_back(watcher);
  entry.watchers = watchers;
  if (!entry.hasValue) return kKvOk;
  // Only the newcomer hears of the value already there. An answer other than 0 becomes the code
  // but does not undo the subscription.
  return store.rc = watcher->function(store, KvEvent::Set, key, entry.value, watcher->userData);
}

int kvStoreUnsubscribe(KvStore& store, std::string_view key, const KvCallback* watcher) {
  begin(store);
  if (!watcher) return store.rc = kKvInvalidArgument;
  KvEntry* entry = findEntry(store, key);
  if (!entry) return store.rc = kKvKeyNotFound;
  const RcPtr<KvWatchers> watchers = copyWatchers(*entry);
  const auto found = std::ranges::find(watchers->items, watcher, &RcPtr<KvCallback>::get);
  if (found == watchers->items.end()) return store.rc = kKvNotSubscribed;
  // Takes out one subscription of a watcher added twice. The entry stays even if its list is now
  // empty.
  watchers->items.erase(found);
  entry->watchers = watchers;
  return store.rc = kKvOk;
}

bool kvStoreIsWatched(KvStore& store, std::string_view key) {
  begin(store);
  return !watchersOf(findEntry(store, key)).empty();
}

int kvStoreForEach(KvStore& store, FunctionRef<int(std::string_view key, void* value)> visit) {
  begin(store);
  String key;  // A copy, because the visitor may remove the node.
  for (const SkipListStore::Node* node = store.keys.first(); node; node = store.keys.after(key)) {
    key = node->key;
    if (const int answer = visit(key, kvStoreFind(store, key))) return store.rc = answer;
  }
  return store.rc = kKvOk;
}

int kvStoreForEach(KvStore& store, const RcPtr<KvCallback>& visitor) {
  begin(store);
  if (!visitor) return store.rc = kKvInvalidArgument;
  return kvStoreForEach(store, [&store, held = visitor](std::string_view key, void* value) {
    return held->function(store, KvEvent::Visit, key, value, held->userData);
  });
}

int kvStoreErrorCode(const KvStore* store) { return store ? store->rc : kKvInvalidHandle; }

// A detail text wins over the code's own text until the next operation clears it.
const char* kvStoreErrorMessage(const KvStore* store) {
  return store && !store->detail.empty() ? store->detail.c_str() : kvStoreRcMessage(kvStoreErrorCode(store));
}

void kvStoreSetErrorDetail(KvStore& store, std::string_view text) { store.detail.assign(text); }

const char* kvStoreRcMessage(int code) {
  static constexpr std::array kTexts{
      "",
      "Operation stopped by callback.",
      "Operation failed.",
      "Could not allocate heap memory.",
      "Invalid argument.",
      "Value is out of range.",
      "Key not found.",
      "Subscription not found.",
      "KvStore handle is not valid.",
      "Key does not have an associated value.",
  };
  // A callback's answer may be any int. A negative one becomes a huge index and, like 10 or more,
  // gets the fallback text.
  const auto index = static_cast<size_t>(code);
  return index < kTexts.size() ? kTexts[index] : "Operation failed (unknown error code).";
}

}  // namespace vrn
