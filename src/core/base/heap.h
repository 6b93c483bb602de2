// The replaceable heap. All of the library's memory comes from here, so that an application can route it to its own.
//
// Allocation never returns null: running out is fatal, but for heapTryMalloc. Blocks are aligned to kHeapAlignment.
#pragma once

#include <cstddef>

struct VrnHeapAllocator;

namespace vrn {

inline constexpr size_t kHeapAlignment = 16;

[[nodiscard, gnu::malloc, gnu::returns_nonnull]] void* heapMalloc(size_t size);
[[nodiscard, gnu::malloc, gnu::returns_nonnull]] void* heapMallocZeroed(size_t count, size_t elementSize);
[[nodiscard, gnu::returns_nonnull]] void* heapRealloc(void* block, size_t size);
// The one allocation that may fail: null where the heap cannot meet the request. For a block whose size a stored
// model or a setting decides, asked for whole, so that a size no machine has is refused instead of ending the process.
[[nodiscard, gnu::malloc]] void* heapTryMalloc(size_t size);
void heapFree(void* block);

// The fatal exit of a request that cannot be met, also for callers whose size computation would wrap.
[[noreturn]] void heapExhausted(size_t size);

// The size in bytes of an array; a product that wraps is fatal.
inline size_t heapArraySize(size_t count, size_t elementSize) {
  size_t size = 0;
  if (__builtin_mul_overflow(count, elementSize, &size)) heapExhausted(~size_t{0});
  return size;
}

using HeapAllocator = VrnHeapAllocator;

// Answers of the functions below. An installation can also fail with whatever the table's `init` returned.
inline constexpr int kHeapOk = 0;
inline constexpr int kHeapInUse = 2;
inline constexpr int kHeapIncomplete = 4;
inline constexpr int kHeapNoControl = 5;

// The installed table, or null before the first allocation.
const HeapAllocator* heapGetAllocator();

// Installs a table, which is held by pointer, unless one is installed already. Null uninstalls.
int heapSetAllocator(const HeapAllocator* table);

// Tests that a table has its required functions, and runs its `init`.
int heapCheckAllocator(const HeapAllocator* table);

int heapAllocatorControl(void* a, void* b);

// Runs the table's `release` and uninstalls it. Every block must have been freed.
void heapShutdown();

// The C library's allocator, which is installed by the first allocation that finds no table.
const HeapAllocator* heapDefaultTable();
int heapInstallDefault();
void heapEnsureAllocator();

}  // namespace vrn
