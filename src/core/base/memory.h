// The standard owning types, over the replaceable heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/heap.h"

namespace vrn {

template <typename T>
struct Allocator {
  using value_type = T;

  Allocator() = default;
  template <typename U>
  constexpr Allocator(const Allocator<U>&) noexcept {}

  T* allocate(size_t count) {
    static_assert(alignof(T) <= kHeapAlignment);
    return static_cast<T*>(heapMalloc(heapArraySize(count, sizeof(T))));  // NOLINT(bugprone-sizeof-expression)
  }
  void deallocate(T* block, size_t) noexcept { heapFree(block); }

  friend constexpr bool operator==(Allocator, Allocator) { return true; }
};

template <typename T>
using Vector = std::vector<T, Allocator<T>>;

using String = std::basic_string<char, std::char_traits<char>, Allocator<char>>;

struct Destroy {
  template <typename T>
  void operator()(T* object) const {
    const void* block = object;
    if constexpr (std::is_polymorphic_v<T>) block = dynamic_cast<const void*>(object);
    std::destroy_at(object);
    heapFree(const_cast<void*>(block));
  }
};

// The only owner of an object.
template <typename T>
using Owned = std::unique_ptr<T, Destroy>;

// A constructor that throws gives its block back before the exception leaves.
template <typename T, typename... Args>
Owned<T> makeOwned(Args&&... args) {
  static_assert(alignof(T) <= kHeapAlignment);
  void* block = heapMalloc(sizeof(T));
  try {
    return Owned<T>(::new (block) T(std::forward<Args>(args)...));
  } catch (...) {
    heapFree(block);
    throw;
  }
}

}  // namespace vrn
