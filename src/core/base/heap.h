// The replaceable heap. All of the library's memory comes from here, so that an application can route it to its own.
//
// Allocation never returns null: running out is fatal, but for heapTryMalloc and within a HeapFailureScope. Blocks are
// aligned to kHeapAlignment.
#pragma once

#include <cstddef>
#include <new>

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

// The fatal exit of a request that cannot be met, also for callers whose size computation would wrap. Within a
// HeapFailureScope it throws HeapExhaustedError instead.
[[noreturn]] void heapExhausted(size_t size);

// What a request that cannot be met throws within a HeapFailureScope. It holds its text itself, so that making it
// needs no memory.
class HeapExhaustedError final : public std::bad_alloc {
 public:
  HeapExhaustedError(const char* call, size_t size);
  size_t size() const { return size_; }
  // "Failed to malloc() N bytes." or "Failed to realloc() N bytes.".
  const char* what() const noexcept override { return text_; }

 private:
  size_t size_;
  char text_[64];
};

// While one lives on a thread, running out of memory on that thread throws HeapExhaustedError to the code that opened
// it, which catches it and answers a failure, instead of ending the process. Scopes nest; the innermost catch wins.
// Everything between the scope and the allocation must give its memory back by its destructors. Other threads, and
// code that a HeapFatalScope covers, keep the fatal exit.
class HeapFailureScope {
 public:
  HeapFailureScope();
  ~HeapFailureScope();
  HeapFailureScope(const HeapFailureScope&) = delete;
  HeapFailureScope& operator=(const HeapFailureScope&) = delete;

  // Whether running out of memory on this thread throws.
  static bool active();
};

// Makes running out of memory fatal again on this thread while it lives, for code that no exception may leave: a call
// out to a function of the application.
class HeapFatalScope {
 public:
  HeapFatalScope();
  ~HeapFatalScope();
  HeapFatalScope(const HeapFatalScope&) = delete;
  HeapFatalScope& operator=(const HeapFatalScope&) = delete;

 private:
  unsigned saved_;
};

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
