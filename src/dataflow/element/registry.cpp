#include "dataflow/element/registry.h"

#include "core/base/format.h"
#include "core/platform/clock.h"
#include "core/platform/concurrency.h"
#include "dataflow/element/clock.h"
#include "dataflow/settings/object_store.h"

namespace vrn {
namespace {

constexpr int kOk = static_cast<int>(DataFlowRC::Ok);

// Both are guarded by the registry's static mutex, and released by dataFlowRegistryFree, never at exit.
KvStore* types = nullptr;
KvStore* notices = nullptr;

KvStore& created(KvStore*& store) {
  if (!store) store = kvStoreNew().disown();
  return *store;
}

uint64_t monotonicNanoseconds() {
  ClockTime time{};
  clockMonotonic(time);
  return static_cast<uint64_t>(time.seconds) * kNanosecondsPerSecond + static_cast<uint64_t>(time.nanoseconds);
}

int put(KvStore& store, std::string_view key, void* object) {
  return storePut(store, key, object) ? kOk : static_cast<int>(DataFlowRC::Failed);
}

}  // namespace

int dataFlowRegistryInit() {
  const LockGuard lock(StaticMutex::Registry);
  created(types);
  dataFlowSetClock(monotonicNanoseconds, kNanosecondsPerSecond, false);
  return kOk;
}

void dataFlowRegistryFree() {
  const LockGuard lock(StaticMutex::Registry);
  rcRelease(std::exchange(types, nullptr));
  rcRelease(std::exchange(notices, nullptr));
  dataFlowSetClock(nullptr, 0, true);
}

int registerElementType(ElementClass elementClass, const char* name, const char* description, const char* linkName,
                        std::span<const SettingRow> settings, ElementFactory make, std::span<const Setting> table,
                        RcPtr<void> context) {
  const LockGuard lock(StaticMutex::Registry);
  dataFlowRegistryInit();
  if (kvStoreFind(*types, name)) return kOk;

  auto type = makeRc<DataFlowElement>(DataFlowElement{&classRecord(elementClass),
                                                      name,
                                                      description,
                                                      linkName,
                                                      {settings.begin(), settings.end()},
                                                      make,
                                                      std::move(context),
                                                      table});
  for (const Key key : type->elementClass->keys) type->keys.push_back(key);
  for (const SettingRow& row : settings) {
    if (std::ranges::find(type->keys, row.key) == type->keys.end()) type->keys.push_back(row.key);
  }
  return put(*types, name, type.get());
}

int dataFlowRegisterOssComponent(const char* project, const char* licence, const char* /*holder*/, const char* url) {
  if (!project) return kOk;
  const String line = format("%s\t%s\t%s\n", project, licence, url);
  const LockGuard lock(StaticMutex::Registry);
  const char* present = rcAsText(kvStoreFind(created(notices), project));
  return present && line == present ? kOk : put(*notices, project, rcText(line).get());
}

int registerOnnxRuntimeNotices() {
  const int code = dataFlowRegisterOssComponent("ONNX Runtime", "MIT", "Microsoft Corporation",
                                                "https://github.com/microsoft/onnxruntime/blob/main/LICENSE");
  if (code != kOk) return code;
  return dataFlowRegisterOssComponent("ONNX Runtime dependencies", "Permissive", "Various",
                                      "https://github.com/microsoft/onnxruntime/blob/main/ThirdPartyNotices.txt");
}

RcPtr<const DataFlowElement> findType(std::string_view name) {
  const LockGuard lock(StaticMutex::Registry);
  return types ? static_cast<const DataFlowElement*>(kvStoreFind(*types, name)) : nullptr;
}

Vector<String> registeredTypeNames() {
  const LockGuard lock(StaticMutex::Registry);
  Vector<String> names;
  if (types) storeVisit(*types, [&](std::string_view name, void*) { names.emplace_back(name); });
  return names;
}

Vector<String> registeredNotices() {
  const LockGuard lock(StaticMutex::Registry);
  Vector<String> lines;
  if (notices) storeVisit(*notices, [&](std::string_view, void* line) { lines.emplace_back(rcAsText(line)); });
  return lines;
}

int dataFlowControl(ControlOperation operation, int (*function)()) {
  return operation == ControlOperation::Call && function ? function() : static_cast<int>(DataFlowRC::InvalidArgument);
}

}  // namespace vrn
