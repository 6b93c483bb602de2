// A sorted set of 32-bit numbers: the start and final states of a transducer, which are few and looked at often.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/base/memory.h"

namespace vrn {

class StateSet {
 public:
  bool contains(uint32_t value) const { return find(value) != nullptr; }

  // The value inside the set, or null.
  const uint32_t* find(uint32_t value) const {
    const auto at = std::lower_bound(values_.begin(), values_.end(), value);
    return at != values_.end() && *at == value ? &*at : nullptr;
  }

  // A value already there changes nothing.
  void add(uint32_t value) {
    const auto at = std::lower_bound(values_.begin(), values_.end(), value);
    if (at == values_.end() || *at != value) values_.insert(at, value);
  }

  void remove(uint32_t value) {
    const auto at = std::lower_bound(values_.begin(), values_.end(), value);
    if (at == values_.end() || *at != value) return;
    values_.erase(at);
    if (values_.empty()) values_ = {};  // An emptied set holds no memory.
  }

  uint64_t size() const { return values_.size(); }
  bool empty() const { return values_.empty(); }
  std::span<const uint32_t> values() const { return values_; }

  // The bytes that memory limits count.
  uint64_t memorySize() const { return 4 * size() + 16; }

  // "stateset_t:" and the values, on a line of standard output.
  void print() const;

 private:
  Vector<uint32_t> values_;
};

using stateset_t = StateSet;

// Three numbers of an arc, ordered by the second, then the third, then the first: the order in which a transducer's
// arcs are listed.
struct U32Triple {
  uint32_t a;
  uint32_t b;
  uint32_t c;
};

// Negative, zero or positive, as for a sort.
constexpr int zarn_u32_compare(uint32_t left, uint32_t right) { return (left > right) - (left < right); }

constexpr int zarn_triple_compare(const U32Triple& left, const U32Triple& right) {
  if (const int order = zarn_u32_compare(left.b, right.b)) return order;
  if (const int order = zarn_u32_compare(left.c, right.c)) return order;
  return zarn_u32_compare(left.a, right.a);
}

}  // namespace vrn
