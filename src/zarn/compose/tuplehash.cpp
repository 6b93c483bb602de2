/*
 * Maps three-word keys to ids in one flat array of slots. Callers work in two steps: find() looks
 * a key up and, on a miss, reports the slot where it belongs; insert() then stores there without
 * probing again, unless the table has to grow first. Another insert between the two steps can take
 * or move that slot. write() and read() carry the slots in array order, so a table read back
 * probes as the written one did.
 */
#include "zarn/compose/tuplehash.h"

#include <algorithm>

#include "zarn/base/stream_io.h"
#include "zarn/base/tagged.h"

namespace vrn {
namespace {

constexpr uint32_t kVersion = 1;
constexpr float kMaxLoad = 0.75F;
constexpr uint64_t kFirstCapacity = 16;
// Room for the slots grows with the slots read, so that a capacity that the data does not back costs no more than the
// data.
constexpr uint64_t kFirstSlotsRead = 4096;

}  // namespace

tuplehash::tuplehash(uint64_t capacity) : slots_(capacity == 0 ? kFirstCapacity : capacity) {}

tuplehash tuplehash::fixed(uint64_t bytes) {
  tuplehash table(0);
  // Rounds down: 1000 bytes give 62 slots, and fewer than 16 bytes give none, a case that find()
  // and insert() both test for.
  table.slots_.assign(bytes / 16, Slot{});
  table.fixed_ = true;
  return table;
}

// One byte at a time, each taken as a signed byte.
uint64_t tuplehash::hash(const TupleKey& key) {
  uint8_t bytes[12];
  for (size_t word = 0; word < 3; ++word) {
    for (size_t b = 0; b < 4; ++b) bytes[word * 4 + b] = static_cast<uint8_t>(key[word] >> (8 * b));
  }
  uint64_t h = 0;
  for (const uint8_t byte : bytes) {
    // The sign extension is part of the hash: a byte of 0xFF adds 2^64 - 1, not 255. Slot
    // positions in written tables depend on it.
    h += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(byte)));
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

uint32_t tuplehash::find(const TupleKey& key, uint64_t& slot) const {
  if (slots_.empty()) return kAbsent;
  const uint64_t size = capacity();
  // A growing table's capacity is a power of two, where the remainder is a mask.
  const bool masked = (size & (size - 1)) == 0;
  uint64_t probe = masked ? hash(key) & (size - 1) : hash(key) % size;
  // Counting the steps ends the probe even when no slot is empty.
  for (uint64_t left = size; left > 0; --left) {
    const Slot& at = slots_[probe];
    const bool same = at.key[0] == key[0] && at.key[1] == key[1] && at.key[2] == key[2];
    if (same || (at.key[0] == kAbsent && at.key[1] == kAbsent && at.key[2] == kAbsent)) {
      slot = probe;
      return at.value;
    }
    probe = probe + 1 == size ? 0 : probe + 1;
  }
  return kAbsent;
}

ZarnStatus tuplehash::insert(const TupleKey& key, uint32_t value, uint64_t slot) {
  // Counts calls rather than keys, so storing again under a present key raises it too. With 16
  // slots, 12 / 16 is still within the load, and the 13th call doubles the table before it stores.
  ++count_;
  if (slots_.empty() || static_cast<float>(count_) / static_cast<float>(capacity()) > kMaxLoad) {
    if (fixed_) return zarnError(ZarnKind::OutOfMemory, ZarnComponent::FixedHash);
    grow();
    // The slot passed in was a position in the old array, so the key is looked up again.
    find(key, slot);
  }
  slots_[slot] = {key, value};
  return {};
}

void tuplehash::grow() {
  Vector<Slot> old = std::exchange(slots_, Vector<Slot>(slots_.empty() ? kFirstCapacity : 2 * capacity()));
  for (const Slot& entry : old) {
    if (entry.value == kAbsent) continue;
    uint64_t slot = 0;
    find(entry.key, slot);
    slots_[slot] = entry;
  }
}

ZarnStatus tuplehash::write(ByteStream& stream) const {
  const RcPtr<ByteStream> held(&stream);
  zarn_io::Writer out(stream);
  writeZarnHead(out, kTuplehashTag);
  out.putU32(kVersion);
  out.putU64(capacity());
  out.putU64(count_);
  out.putU32(fixed_ ? 1 : 0);
  for (const Slot& slot : slots_) {
    // The value goes before the key words, and read() relies on this order.
    out.putU32(slot.value);
    for (const uint32_t word : slot.key) out.putU32(word);
  }
  return out.finish();
}

Owned<tuplehash> tuplehash::read(ByteStream& stream) {
  const RcPtr<ByteStream> held(&stream);
  uint32_t version = 0;
  uint64_t capacity = 0;
  uint64_t count = 0;
  uint32_t fixed = 0;
  if (!zarn_io::readU32(stream, version) || version != kVersion || !zarn_io::readU64(stream, capacity) ||
      !zarn_io::readU64(stream, count) || !zarn_io::readU32(stream, fixed)) {
    return nullptr;
  }
  Owned<tuplehash> table = makeOwned<tuplehash>(0);
  table->slots_.clear();
  table->count_ = count;
  table->fixed_ = fixed != 0;
  uint64_t used = 0;
  table->slots_.reserve(std::min(capacity, kFirstSlotsRead));
  for (uint64_t index = 0; index < capacity; ++index) {
    // For 10000 slots the room goes from 4096 to 8192 to 10000, each step taken only once the
    // slots before it were read.
    if (index == table->slots_.capacity()) table->slots_.reserve(std::min(capacity, 2 * index));
    uint32_t words[4];
    for (uint32_t& word : words) {
      if (!zarn_io::readU32(stream, word)) return nullptr;
    }
    Slot slot;
    slot.value = words[0];
    slot.key = {words[1], words[2], words[3]};
    used += slot.key != Slot{}.key;
    table->slots_.push_back(slot);
  }
  // A find must always meet an empty slot, and the count must cover what is stored.
  if (used >= capacity || count < used) return nullptr;
  return table;
}

}  // namespace vrn
