// The two maps of the trainers' word lists and n-gram tables, over the byte-keyed tables: word bytes to a 32-bit id,
// and the 8-byte key {prefix index, last word id}, in native byte order, of an n-gram to its index.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/collections/byte_hash.h"

namespace vrn {

inline constexpr uint32_t kNoId = UINT32_MAX;

class WordHash {
 public:
  explicit WordHash(uint64_t expected) : table_(expected) {}
  uint64_t size() const { return table_.size(); }
  uint32_t find(std::string_view word) const { return static_cast<uint32_t>(table_.find(word)); }
  void insert(std::string_view word, uint32_t id) { table_.insert(word, id); }

 private:
  uhash table_;
};

// The keys are kept in blocks that never move, and the table borrows them: an n-gram table holds millions of keys of
// eight bytes, which would otherwise be as many allocations.
class NgramKeyHash {
 public:
  explicit NgramKeyHash(uint64_t expected) : table_(expected, KeyOwnership::Borrowed) {}
  // A move keeps the blocks where they are, so the borrowed keys stay valid.
  NgramKeyHash(NgramKeyHash&&) noexcept = default;
  NgramKeyHash& operator=(NgramKeyHash&&) noexcept = default;

  uint64_t size() const { return table_.size(); }
  // Indices are stored as the bits of the signed value, whose missing answer -1 is kNoId.
  uint32_t find(uint32_t prefix, uint32_t word) const {
    const Key bytes = key(prefix, word);
    return static_cast<uint32_t>(table_.find({bytes.data, sizeof bytes.data}));
  }
  void insert(uint32_t prefix, uint32_t word, uint32_t index) {
    if (used_ == kBlockKeys || blocks_.empty()) {
      blocks_.emplace_back(static_cast<Key*>(heapMalloc(sizeof(Key) * kBlockKeys)));
      used_ = 0;
    }
    Key& stored = blocks_.back().get()[used_++];
    stored = key(prefix, word);
    table_.insert({stored.data, sizeof stored.data}, static_cast<int32_t>(index));
  }

 private:
  struct Key {
    char data[2 * sizeof(uint32_t)];
  };
  struct FreeBlock {
    void operator()(Key* block) const { heapFree(block); }
  };
  static constexpr size_t kBlockKeys = 4096;

  static Key key(uint32_t prefix, uint32_t word) {
    Key bytes;
    std::memcpy(bytes.data, &prefix, sizeof prefix);
    std::memcpy(bytes.data + sizeof prefix, &word, sizeof word);
    return bytes;
  }

  Vector<std::unique_ptr<Key, FreeBlock>> blocks_;  // Declared first: the table borrows from them.
  size_t used_ = 0;
  v32hash table_;
};

}  // namespace vrn
