// The standard associative containers, over the replaceable heap. Text keys are found by string_view, without a copy.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <unordered_map>

#include "core/base/memory.h"

namespace vrn {

template <typename Key, typename Value, typename Less = std::less<>>
using Map = std::map<Key, Value, Less, Allocator<std::pair<const Key, Value>>>;

template <typename Key, typename Less = std::less<>>
using Set = std::set<Key, Less, Allocator<Key>>;

template <typename Key>
struct Hash : std::hash<Key> {};

template <>
struct Hash<String> : std::hash<std::string_view> {
  using is_transparent = void;
};

template <typename Key, typename Value, typename Hasher = Hash<Key>>
using HashMap = std::unordered_map<Key, Value, Hasher, std::equal_to<>, Allocator<std::pair<const Key, Value>>>;

}  // namespace vrn
