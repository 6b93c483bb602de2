// A stack of reference-counted objects, itself reference-counted, that holds a reference on each.
#pragma once

#include "core/base/memory.h"
#include "core/base/rc.h"

namespace vrn {

struct RcStack {
  static constexpr const char* kRcName = "rcStack";

  ~RcStack() {
    while (!items.empty()) items.pop_back();
  }

  Vector<RcPtr<void>> items;  // Released from the top down.
};

inline RcPtr<RcStack> rcStackNew(size_t capacity) {
  RcPtr<RcStack> stack = makeRc<RcStack>();
  stack->items.reserve(capacity);
  return stack;
}

// Returns the object; null, with nothing done, if either argument is null.
inline void* rcStackPush(RcStack* stack, void* object) {
  return stack && object ? stack->items.emplace_back(object).get() : nullptr;
}

// Releases the top object; false if there is none.
inline bool rcStackPop(RcStack& stack) {
  if (stack.items.empty()) return false;
  stack.items.pop_back();
  return true;
}

}  // namespace vrn
