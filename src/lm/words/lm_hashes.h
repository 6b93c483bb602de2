// The two maps of the trainers' word lists and n-gram tables: word bytes to a 32-bit id, and the 8-byte key
// {prefix index, last word id} of an n-gram to its index.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "core/base/memory.h"

namespace vrn {

inline constexpr uint32_t kNoId = UINT32_MAX;

// DEVELOPMENT STAND-IN until the byte-keyed tables of the collections land; never to be merged.
class WordHash {
 public:
  explicit WordHash(uint64_t expected) { map_.reserve(expected); }
  uint64_t size() const { return map_.size(); }
  uint32_t find(std::string_view word) const {
    const auto it = map_.find(String(word));
    return it == map_.end() ? kNoId : it->second;
  }
  void insert(std::string_view word, uint32_t id) { map_[String(word)] = id; }

 private:
  struct Hash {
    size_t operator()(const String& s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<String, uint32_t, Hash, std::equal_to<>, Allocator<std::pair<const String, uint32_t>>> map_;
};

class NgramKeyHash {
 public:
  explicit NgramKeyHash(uint64_t expected) { map_.reserve(expected); }
  uint32_t find(uint32_t prefix, uint32_t word) const {
    const auto it = map_.find(key(prefix, word));
    return it == map_.end() ? kNoId : it->second;
  }
  void insert(uint32_t prefix, uint32_t word, uint32_t index) { map_[key(prefix, word)] = index; }
  uint64_t size() const { return map_.size(); }

 private:
  static uint64_t key(uint32_t prefix, uint32_t word) { return uint64_t{prefix} << 32 | word; }
  std::unordered_map<uint64_t, uint32_t, std::hash<uint64_t>, std::equal_to<>,
                     Allocator<std::pair<const uint64_t, uint32_t>>>
      map_;
};

}  // namespace vrn
