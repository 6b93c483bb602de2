#include "core/collections/kv_store.h"
#include "core/collections/skip_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include "support/counting_heap.h"

namespace vrn {
namespace {

using Watch = std::function<int(KvEvent, void*)>;

RcPtr<KvCallback> watcher(Watch watch) {
  return kvCallbackNew([](KvStore&, KvEvent event, std::string_view, void* value,
                          void* data) { return (*static_cast<Watch*>(data))(event, value); },
                       [](void* data) { delete static_cast<Watch*>(data); }, new Watch(std::move(watch)));
}

// Values are heap blocks, so the counting heap sees one that is destroyed twice or never.
TEST(KvStore, AgreesWithAnOrderedMap) {
  const test::CountingHeap heap;
  const auto store = kvStoreNew();
  std::map<std::string, void*> model;
  std::mt19937 random(1);
  for (int step = 0; step < 20000; ++step) {
    const std::string key = std::string(1, "aB\xE9"[random() % 3]) + std::to_string(random() % 200);
    if (random() % 3 == 0) {
      ASSERT_EQ(kvStoreRemove(*store, key), kKvOk);
      model.erase(key);
      ASSERT_EQ(kvStoreGet(*store, key, nullptr), kKvKeyNotFound);
    } else {
      if (!model.contains(key) || random() % 2 == 0) model[key] = heapMalloc(1);
      ASSERT_EQ(kvStoreSet(*store, key, model[key], heapFree), kKvOk);
    }
  }
  std::vector<std::pair<std::string, void*>> seen;
  kvStoreForEach(*store, [&](std::string_view key, void* value) {
    seen.emplace_back(key, value);
    return kvStoreRemove(*store, key);
  });
  EXPECT_EQ(seen, decltype(seen)(model.begin(), model.end()));
}

TEST(KvStore, WatchersAreToldInOrderAndCanRefuse) {
  const test::CountingHeap heap;
  const auto store = kvStoreNew();
  std::string log;
  int answer = kKvOk;
  const auto first = watcher([&](KvEvent event, void*) { return log += "a" + std::to_string(int(event)), answer; });
  const auto second = watcher([&](KvEvent event, void*) { return log += "b" + std::to_string(int(event)), kKvOk; });
  kvStoreSubscribe(*store, "k", first);
  EXPECT_EQ(kvStoreGet(*store, "k", nullptr), kKvNoValue);
  EXPECT_EQ(kvStoreUnsubscribe(*store, "k", second.get()), kKvNotSubscribed);

  void* value = heapMalloc(1);
  void* refused = heapMalloc(1);
  kvStoreSet(*store, "k", value, heapFree);
  kvStoreSubscribe(*store, "k", second);
  answer = kKvStopped;
  const size_t allocations = heap.allocations();
  EXPECT_EQ(kvStoreSet(*store, "k", refused, heapFree), kKvStopped);
  EXPECT_EQ(heap.allocations(), allocations);
  EXPECT_STREQ(kvStoreErrorMessage(store.get()), "Operation stopped by callback.");
  EXPECT_EQ(kvStoreRemove(*store, "k"), kKvStopped);
  EXPECT_EQ(kvStoreFind(*store, "k"), value);
  answer = kKvOk;
  EXPECT_EQ(kvStoreRemove(*store, "k"), kKvOk);
  EXPECT_EQ(log, "a0b0a0a1a1b1");
}

TEST(KvStore, AWatcherCanRemoveItsKeyAndOtherWatchers) {
  const test::CountingHeap heap;
  const auto store = kvStoreNew();
  kvStoreSubscribe(*store, "k", watcher([&](KvEvent event, void*) {
    return event == KvEvent::Set ? kvStoreRemove(*store, "k") : kKvOk;
  }));
  kvStoreSubscribe(*store, "k",
                   watcher([](KvEvent event, void*) { return event == KvEvent::Set ? kKvFailed : kKvOk; }));
  void* value = heapMalloc(1);
  EXPECT_EQ(kvStoreSet(*store, "k", value, heapFree), kKvOk);
  EXPECT_EQ(kvStoreFind(*store, "k"), value);
  EXPECT_FALSE(kvStoreIsWatched(*store, "k"));
}

TEST(KvStore, ARemovalNeverShowsAValueThatAnEarlierWatcherReplaced) {
  const test::CountingHeap heap;
  const auto store = kvStoreNew();
  void* replacement = heapMalloc(1);
  void* shown = nullptr;
  kvStoreSet(*store, "k", heapMalloc(1), heapFree);
  kvStoreSubscribe(*store, "k", watcher([&](KvEvent event, void*) {
    return event == KvEvent::Remove ? kvStoreSet(*store, "k", replacement, heapFree) : kKvOk;
  }));
  kvStoreSubscribe(*store, "k", watcher([&](KvEvent, void* value) { return shown = value, kKvOk; }));
  EXPECT_EQ(kvStoreRemove(*store, "k"), kKvOk);
  EXPECT_EQ(shown, replacement);
}

TEST(SkipListStore, VisitsKeysInByteOrderUntilTheFirstAnswer) {
  SkipListStore list(4);
  for (const char* key : {"m", "b", "\xC3\xA9", "ba", "z"}) list.findOrInsert(key);
  std::string seen;
  EXPECT_EQ(list.forEach([&](SkipListStore::Node& node) { return (seen += std::string(node.key) + ",", 0); }), 0);
  EXPECT_EQ(seen, "b,ba,m,z,\xC3\xA9,");
  seen.clear();
  EXPECT_EQ(list.forEach([&](SkipListStore::Node& node) {
    seen += std::string(node.key) + ",";
    return node.key == std::string_view("m") ? 7 : 0;
  }),
            7);
  EXPECT_EQ(seen, "b,ba,m,");
}

}  // namespace
}  // namespace vrn
