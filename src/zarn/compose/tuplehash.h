// The state table of a lazy composition: an open-addressing map from three 32-bit words (left state, right state,
// filter state) to a composed state id.
//
// Slots are probed linearly from the key's hash and the table is kept at most three quarters full, doubling as it
// fills. An empty slot holds all ones in every word, so neither that key nor that value can be stored.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/memory.h"
#include "core/stream/byte_stream.h"
#include "core/util/zarn_error.h"

namespace vrn {

inline constexpr std::string_view kTuplehashTag = "tuplehash";

using TupleKey = std::array<uint32_t, 3>;

class tuplehash {
 public:
  static constexpr uint32_t kAbsent = 0xFFFFFFFF;

  struct Slot {
    TupleKey key{kAbsent, kAbsent, kAbsent};
    uint32_t value = kAbsent;
  };

  // `capacity` slots, 16 for 0.
  explicit tuplehash(uint64_t capacity = 16);
  // A table that never grows, of as many slots as `bytes` holds.
  static tuplehash fixed(uint64_t bytes);

  // The value under the key, or kAbsent. The slot where the key is, or the empty one where it belongs, goes to `slot`;
  // a probe that meets neither leaves it as it was.
  uint32_t find(const TupleKey& key, uint64_t& slot) const;
  // Stores at the slot that find() has just given for the key. OutOfMemory (component 16) from a fixed table that is
  // full; the count keeps the attempt.
  ZarnStatus insert(const TupleKey& key, uint32_t value, uint64_t slot);
  void grow();

  uint64_t capacity() const { return slots_.size(); }
  uint64_t count() const { return count_; }
  bool isFixed() const { return fixed_; }
  const Slot& slot(uint64_t index) const { return slots_[index]; }
  // The header counts as two slots.
  uint64_t memorySize() const { return (capacity() + 2) * 16; }

  // The whole form, head included; WriteFailed when the stream takes less.
  ZarnStatus write(ByteStream& stream) const;
  // The form behind the head. None for data that is short, of another version, counts fewer entries than it holds, or
  // has no empty slot.
  static Owned<tuplehash> read(ByteStream& stream);

  static uint64_t hash(const TupleKey& key);

 private:
  Vector<Slot> slots_;
  uint64_t count_ = 0;
  bool fixed_ = false;
};

}  // namespace vrn
