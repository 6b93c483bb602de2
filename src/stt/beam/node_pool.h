// Recycled blocks for the history nodes of a decoder's hypotheses.
//
// A step makes a few nodes for every hypothesis it keeps and drops as many with the beam it replaces, all of a few
// sizes. The pool keeps the dropped blocks on free lists, one a size, so that a warm decoder takes nothing from the
// heap. Every node holds the pool through its allocator, so the pool lives until its last node goes. Beams of one
// decoder share nodes where one was copied from another, and may step on threads of their own, so the pool takes a
// lock.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "core/base/memory.h"
#include "core/platform/concurrency.h"

namespace vrn {

class NodePool {
 public:
  NodePool() = default;
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  void* allocate(size_t bytes);
  void deallocate(void* block, size_t bytes);

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct SizeClass {
    size_t bytes = 0;
    FreeBlock* free = nullptr;
  };
  SizeClass* classOf(size_t bytes);

  std::array<SizeClass, 8> classes_{};
  RcPtr<CncrMutex> mutex_ = Cncr_MutexCreate();
};

template <typename T>
class PoolAllocator {
 public:
  using value_type = T;

  explicit PoolAllocator(std::shared_ptr<NodePool> pool) : pool_(std::move(pool)) {}
  template <typename U>
  PoolAllocator(const PoolAllocator<U>& other) : pool_(other.pool()) {}

  T* allocate(size_t count) { return static_cast<T*>(pool_->allocate(count * sizeof(T))); }
  void deallocate(T* block, size_t count) noexcept { pool_->deallocate(block, count * sizeof(T)); }
  const std::shared_ptr<NodePool>& pool() const { return pool_; }

  template <typename U>
  friend bool operator==(const PoolAllocator& a, const PoolAllocator<U>& b) {
    return a.pool() == b.pool();
  }

 private:
  std::shared_ptr<NodePool> pool_;
};

template <typename T, typename... Args>
std::shared_ptr<T> makePooled(const std::shared_ptr<NodePool>& pool, Args&&... args) {
  return std::allocate_shared<T>(PoolAllocator<T>(pool), std::forward<Args>(args)...);
}

}  // namespace vrn
