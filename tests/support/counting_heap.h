// A heap table that counts, installed for the length of a scope.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>

#include "core/base/heap.h"
#include "vrn.h"

namespace vrn::test {

// Fails the test if a block that was allocated in its scope is still there at the end. Older blocks may be freed.
class CountingHeap {
 public:
  CountingHeap();
  ~CountingHeap();

  size_t allocations() const { return read(allocations_); }  // Resizes included.
  size_t liveBytes() const { return read(liveBytes_); }
  size_t peakBytes() const { return read(peakBytes_); }
  size_t lastRequest() const { return read(lastRequest_); }
  size_t liveBlocks() const;

  // Refuses every request that would take the live bytes of the scope past `bytes`, as a heap that has run out does;
  // none lifts the bound.
  void refuseBeyond(std::optional<size_t> bytes);
  size_t refusals() const { return read(refusals_); }

 private:
  size_t read(const size_t& counter) const;
  // Whether a request that adds `more` bytes to the live ones is refused, which is then counted.
  bool refuses(size_t more);
  void* add(void* block, size_t size);
  void remove(void* block);

  HeapAllocator table_{};
  const HeapAllocator* previous_;
  mutable std::mutex mutex_;
  std::unordered_map<void*, size_t> sizes_;
  size_t allocations_ = 0;
  size_t liveBytes_ = 0;
  size_t peakBytes_ = 0;
  size_t lastRequest_ = 0;
  std::optional<size_t> budget_;
  size_t refusals_ = 0;
};

// Records the sizes that blocks are resized to, for the length of a scope. Blocks from before it may be resized.
class ResizeLog {
 public:
  ResizeLog();
  ~ResizeLog();
  ResizeLog(const ResizeLog&) = delete;
  ResizeLog& operator=(const ResizeLog&) = delete;

  std::set<size_t> sizes;

 private:
  HeapAllocator table_{};
  const HeapAllocator* previous_;
};

}  // namespace vrn::test
