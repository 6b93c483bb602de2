// Maps from integers to integers in one flat array, with linear probing. A map grows by doubling, or up to a fixed
// memory budget, which it takes only as its entries need it. Storing takes two steps, so that a caller who looks first
// pays for one search:
//
//   size_t slot = 0;
//   if (map.find(key, slot) == i32hash::kNone) map.insert(key, value, slot);
#pragma once

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <span>

#include "core/base/memory.h"
#include "core/util/zarn_error.h"

namespace vrn {

inline constexpr ZarnError kIntHashFull = zarnError(ZarnKind::OutOfMemory, ZarnComponent::FixedHash);

// Thomas Wang's hash of 64 bits to 32.
constexpr uint32_t hashInteger(uint64_t key) {
  key = ~key + (key << 18);
  key ^= key >> 31;
  key *= 21;
  key ^= key >> 11;
  key *= 65;
  key ^= key >> 22;
  return static_cast<uint32_t>(key);
}

template <typename Word>
class IntHash {
 public:
  // The key of an empty slot and the value of an absent key. It can be stored as neither.
  static constexpr Word kNone = static_cast<Word>(-1);

  struct Slot {
    Word key = kNone;
    Word value = kNone;
  };

  IntHash() = default;
  explicit IntHash(size_t capacity) : slots_(capacity) {}

  // A map that never grows beyond `bytes`. It is full where one of exactly that size would be.
  static IntHash fixed(size_t bytes) {
    IntHash map;
    map.limit_ = bytes / sizeof(Slot);
    map.isFixed_ = true;
    return map;
  }

  size_t size() const { return size_; }
  size_t capacity() const { return slots_.size(); }
  size_t bytes() const { return capacity() * sizeof(Slot); }

  // The key's value, or kNone. `index` receives the slot where the key is or belongs, if there is one.
  Word find(Word key, size_t& index) const {
    if (slots_.empty()) return kNone;
    size_t probe = homeOf(key);
    for (size_t left = capacity(); left > 0; --left, probe = next(probe)) {
      if (slots_[probe].key == key || slots_[probe].key == kNone) {
        index = probe;
        return slots_[probe].value;
      }
    }
    return kNone;
  }

  // Stores at the slot that `find` has just given for the key. The load limit counts the key as new even if it is
  // not, so a fixed map at its limit answers kIntHashFull to a replacement too.
  ZarnError insert(Word key, Word value, size_t index) {
    bool moved = false;
    while (slots_.empty() || static_cast<float>(size_ + 1) / static_cast<float>(capacity()) > kMaxLoad) {
      if (isFixed_ && capacity() == limit_) return kIntHashFull;
      grow();
      moved = true;
    }
    if (moved) find(key, index);
    size_ += slots_[index].key == kNone;
    slots_[index] = {key, value};
    return ZarnError::Ok;
  }

  // Empties an occupied slot.
  void erase(size_t index) {
    slots_[index] = {};
    --size_;
    // The hole could cut the rest of the cluster off from their home slots.
    for (index = next(index); slots_[index].key != kNone; index = next(index)) place(std::exchange(slots_[index], {}));
  }

  void clear() {
    slots_.assign(capacity(), Slot{});
    size_ = 0;
  }

  // Empties the given slots; when they held every entry, the map is empty without a pass over its whole capacity, and
  // otherwise it is cleared.
  void clearSlots(std::span<const size_t> indexes) {
    for (const size_t index : indexes) {
      if (index >= capacity() || slots_[index].key == kNone) continue;
      slots_[index] = {};
      --size_;
    }
    if (size_ != 0) clear();
  }

  // Nothing beyond the capacity.
  std::optional<Slot> slot(size_t index) const {
    return index < capacity() ? std::optional(slots_[index]) : std::nullopt;
  }

  // A line of key and value for each entry, in slot order.
  void print(std::FILE* file) const {
    for (const auto& [key, value] : slots_) {
      if (key == kNone) continue;
      std::fprintf(file, "%" PRIu64 " %" PRIu64 "\n", static_cast<uint64_t>(key), static_cast<uint64_t>(value));
    }
  }

 private:
  static constexpr float kMaxLoad = 0.75F;
  static constexpr size_t kFirstCapacity = 16;

  size_t next(size_t index) const { return index + 1 == capacity() ? 0 : index + 1; }

  size_t homeOf(Word key) const {
    const uint32_t hash = hashInteger(static_cast<uint64_t>(key));
    // A 32-bit division is several times faster than a 64-bit one.
    return capacity() > UINT32_MAX ? hash : hash % static_cast<uint32_t>(capacity());
  }

  void place(Slot entry) {
    size_t index = 0;
    find(entry.key, index);
    slots_[index] = entry;
  }

  void grow() {
    size_t wanted = slots_.empty() ? kFirstCapacity : 2 * capacity();
    if (isFixed_) wanted = std::min(wanted, limit_);
    const Vector<Slot> old = std::exchange(slots_, Vector<Slot>(wanted));
    size_ = 0;
    for (const Slot& entry : old) {
      if (entry.value == kNone) continue;
      place(entry);
      ++size_;
    }
  }

  Vector<Slot> slots_;
  size_t size_ = 0;
  size_t limit_ = 0;  // The most slots of a fixed map.
  bool isFixed_ = false;
};

using i32hash = IntHash<uint32_t>;
using i64hash = IntHash<int64_t>;

inline i32hash new_i32hash(size_t capacity) { return i32hash(capacity); }
inline i64hash new_i64hash(size_t capacity) { return i64hash(capacity); }
inline i32hash new_i32hash_fixed(size_t bytes) { return i32hash::fixed(bytes); }
inline i64hash new_i64hash_fixed(size_t bytes) { return i64hash::fixed(bytes); }

}  // namespace vrn
