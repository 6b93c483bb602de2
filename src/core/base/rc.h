// Reference-counted objects: one heap block with a small header in front of the payload. A handle is the payload's
// address, so it passes through C as it is.
//
// A new object has count 0 and belongs to whoever has the handle: one release destroys an object of count 0 or 1. A
// caller can therefore hand a fresh object to an operation and forget it, whether the operation keeps it or not.
//
// Inside the library, objects are made by makeRc and held by RcPtr. The functions on bare handles are for the C edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/heap.h"

namespace vrn {

// One static record per type. Every hook is optional; `init` and `copy` succeed by returning their first argument.
struct RcType {
  const char* name;
  void* (*init)(void* payload, size_t size);
  void* (*copy)(void* destination, const void* source, size_t size, const RcType* type);
  void (*destroy)(void* payload);
};

// Plain bytes, zero at first. The type of an object that is allocated without one.
extern const RcType kMemorySegmentType;

// Null only if the type's `init` fails.
void* rcAlloc(size_t size, const RcType* type = nullptr);
// Gives back the block of a payload whose object was never made, without its destroy hook.
void rcFreeUnmade(void* payload);

// Null is ignored. While its destroy hook runs, an object can be retained and released without dying again.
void rcRelease(const void* handle);

// For all of these a null handle is fatal.
void* rcRetain(const void* handle);
void* rcClone(const void* handle);  // Null if the type has no copy hook, or it fails.
int64_t rcRefCount(const void* handle);
void rcSetRefCount(const void* handle, int64_t count);
size_t rcSize(const void* handle);
const RcType* rcType(const void* handle);
bool rcIsShared(const void* handle);

// Gives up one reference without destroying the object: the last one leaves it at count 0, as if it were new.
void rcDisown(const void* handle);

// Holds one reference.
template <typename T>
class RcPtr {
 public:
  RcPtr() = default;
  RcPtr(std::nullptr_t) {}
  RcPtr(T* object) : object_(object) {
    if (object_) rcRetain(object_);
  }
  RcPtr(const RcPtr& other) : RcPtr(other.object_) {}
  RcPtr(RcPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  RcPtr(RcPtr<U> other) : object_(std::exchange(other.object_, nullptr)) {}
  ~RcPtr() { rcRelease(object_); }

  RcPtr& operator=(RcPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  std::add_lvalue_reference_t<T> operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const RcPtr& other) const = default;
  bool operator==(const T* other) const { return object_ == other; }
  bool operator==(std::nullptr_t) const { return object_ == nullptr; }

  void reset() { *this = nullptr; }

  // Hands the object over to C, with count 0 unless someone else holds it.
  [[nodiscard]] T* disown() {
    if (object_) rcDisown(object_);
    return std::exchange(object_, nullptr);
  }

 private:
  template <typename>
  friend class RcPtr;

  T* object_ = nullptr;
};

// Ends the life of the object in a payload, by the class's own `rcDestroy` where it has one.
template <typename T>
void rcDestroyPayload(void* payload) {
  if constexpr (requires { T::rcDestroy(static_cast<T*>(payload)); }) {
    T::rcDestroy(static_cast<T*>(payload));
  } else {
    std::destroy_at(static_cast<T*>(payload));
  }
}

// The type record of a class, which names itself with `static constexpr const char* kRcName`. A class that has
// `static void* rcCopy(void*, const void*, size_t, const RcType*)` can be cloned: that function constructs the copy in
// the new payload, and must leave an object there even when it fails. One that has `static void rcDestroy(T*)` is
// destroyed by it, which must end the object's life.
template <typename T>
inline constexpr RcType kRcTypeOf{
    .name = T::kRcName,
    .copy =
        [] {
          decltype(RcType::copy) copy = nullptr;
          if constexpr (requires { &T::rcCopy; }) copy = &T::rcCopy;
          return copy;
        }(),
    .destroy = &rcDestroyPayload<T>,
};

// A base class with a virtual destructor declares `using RcFamily = Base` to share its type record with all that
// derive from it, so that rcCast<Base> accepts them. It must be their first base.
template <typename T>
constexpr const RcType* rcTypeOf() {
  if constexpr (requires { typename T::RcFamily; }) {
    static_assert(std::has_virtual_destructor_v<typename T::RcFamily>);
    return &kRcTypeOf<typename T::RcFamily>;
  } else {
    return &kRcTypeOf<std::remove_const_t<T>>;
  }
}

template <typename T, typename... Args>
RcPtr<T> makeRc(Args&&... args) {
  static_assert(alignof(T) <= kHeapAlignment);
  // A constructor that throws gives its block back before the exception leaves.
  void* block = rcAlloc(sizeof(T), rcTypeOf<T>());
  try {
    return ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    rcFreeUnmade(block);
    throw;
  }
}

// The object behind a handle if it is a T; null if it is something else, or null.
template <typename T>
T* rcCast(const void* handle) {
  if (!handle || rcType(handle) != rcTypeOf<T>()) return nullptr;
  void* payload = const_cast<void*>(handle);
  if constexpr (requires { typename T::RcFamily; }) {
    return dynamic_cast<T*>(static_cast<typename T::RcFamily*>(payload));
  } else {
    return static_cast<T*>(payload);
  }
}

// A memory segment that holds a text and its terminator: the form in which settings carry texts.
RcPtr<char> rcText(std::string_view text);

// The text behind a handle; null unless it is a memory segment with a terminator.
const char* rcAsText(const void* handle);

}  // namespace vrn
