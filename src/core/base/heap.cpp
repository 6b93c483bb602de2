#include "core/base/heap.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/base/fatal.h"
#include "vrn.h"

namespace vrn {
namespace {

// Resizes are rounded up to this, so that an array that grows in small steps often stays in its block.
constexpr size_t kResizeGranule = 8;

// Gives 0 where the sum wraps.
size_t roundUpToGranule(size_t size) { return (size + kResizeGranule - 1) & ~(kResizeGranule - 1); }

constexpr HeapAllocator kDefaultTable{
    .malloc = [](void*, size_t size) { return std::malloc(size); },
    .free = [](void*, void* block) { std::free(block); },
    .realloc = [](void*, void* block, size_t size) { return std::realloc(block, size); },
    .goodSize = [](void*, size_t size) { return roundUpToGranule(size); },
    .init = [](void*) { return 0; },
    .release = [](void*) { return 0; },
};

constinit std::atomic<const HeapAllocator*> installed{nullptr};

const HeapAllocator& table() {
  if (const HeapAllocator* current = heapGetAllocator()) [[likely]]
    return *current;
  heapEnsureAllocator();
  return *heapGetAllocator();
}

// How many HeapFailureScopes are open on this thread, outside any HeapFatalScope.
constinit thread_local unsigned failureScopes = 0;

[[noreturn]] void exhausted(const char* call, size_t size) {
  if (failureScopes > 0) throw HeapExhaustedError(call, size);
  GS_Fatal("Failed to %s() %zu bytes.", call, size);
}

}  // namespace

HeapExhaustedError::HeapExhaustedError(const char* call, size_t size) : size_(size) {
  std::snprintf(text_, sizeof text_, "Failed to %s() %zu bytes.", call, size);
}

HeapFailureScope::HeapFailureScope() { ++failureScopes; }
HeapFailureScope::~HeapFailureScope() { --failureScopes; }
bool HeapFailureScope::active() { return failureScopes > 0; }

HeapFatalScope::HeapFatalScope() : saved_(std::exchange(failureScopes, 0)) {}
HeapFatalScope::~HeapFatalScope() { failureScopes = saved_; }

void heapExhausted(size_t size) { exhausted("malloc", size); }

void* heapTryMalloc(size_t size) {
  const HeapAllocator& heap = table();
  return heap.malloc(heap.user, std::max<size_t>(size, 1));
}

void* heapMalloc(size_t size) {
  void* block = heapTryMalloc(size);
  if (!block) heapExhausted(size);
  return block;
}

void* heapMallocZeroed(size_t count, size_t elementSize) {
  const size_t size = heapArraySize(count, elementSize);
  return std::memset(heapMalloc(size), 0, size);
}

void* heapRealloc(void* block, size_t size) {
  if (!block) return heapMalloc(size);
  const HeapAllocator& heap = table();
  size = std::max<size_t>(size, 1);
  size_t rounded = heap.goodSize ? heap.goodSize(heap.user, size) : 0;
  if (rounded == 0) rounded = roundUpToGranule(size);
  void* resized = rounded >= size ? heap.realloc(heap.user, block, rounded) : nullptr;
  if (!resized) exhausted("realloc", std::max(rounded, size));
  return resized;
}

void heapFree(void* block) {
  if (!block) return;
  const HeapAllocator& heap = table();
  heap.free(heap.user, block);
}

const HeapAllocator* heapGetAllocator() { return installed.load(std::memory_order_acquire); }

int heapCheckAllocator(const HeapAllocator* table) {
  if (!table) return kHeapOk;
  if (!table->malloc || !table->free || !table->realloc) return kHeapIncomplete;
  return table->init ? table->init(table->user) : kHeapOk;
}

int heapSetAllocator(const HeapAllocator* table) {
  if (!table) {
    installed.store(nullptr);
    return kHeapOk;
  }
  if (heapGetAllocator()) return kHeapInUse;
  if (const int code = heapCheckAllocator(table); code != kHeapOk) return code;
  const HeapAllocator* none = nullptr;
  return installed.compare_exchange_strong(none, table) ? kHeapOk : kHeapInUse;
}

int heapAllocatorControl(void* a, void* b) {
  const HeapAllocator* heap = heapGetAllocator();
  return heap && heap->control ? heap->control(heap->user, a, b) : kHeapNoControl;
}

void heapShutdown() {
  const HeapAllocator* heap = heapGetAllocator();
  if (heap && heap->release) heap->release(heap->user);
  heapSetAllocator(nullptr);
}

const HeapAllocator* heapDefaultTable() { return &kDefaultTable; }

int heapInstallDefault() { return heapSetAllocator(&kDefaultTable); }

void heapEnsureAllocator() {
  const int code = heapInstallDefault();
  if (code != kHeapOk && code != kHeapInUse) GS_Fatal("Could not initialize memory allocator, rc = %i", code);
}

}  // namespace vrn
