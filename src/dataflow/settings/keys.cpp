/*
 * Finds the Key for a setting name through an open-addressed hash table with linear probing, which
 * is built at compile time from kSettingKeys and read by findKey with the same probe sequence.
 */
#include "dataflow/settings/keys.h"

#include <algorithm>
#include <array>

namespace vrn {
namespace {

constexpr size_t kSlotCount = 2048;
constexpr uint16_t kEmpty = UINT16_MAX;
// Fewer than 1024 keys in 2048 slots leave empty slots, so a search for an unknown name ends. It
// also keeps each index apart from kEmpty.
static_assert(std::size(kSettingKeys) < kSlotCount / 2);

constexpr size_t firstSlot(std::string_view name) {
  constexpr size_t kMultiplier = 131;
  size_t hash = 0;
  for (const char c : name) hash = hash * kMultiplier + static_cast<unsigned char>(c);
  return hash % kSlotCount;
}

// An open-addressed table of key indexes, which the compiler fills.
constexpr auto kSlots = [] {
  std::array<uint16_t, kSlotCount> slots{};
  slots.fill(kEmpty);
  for (const DataFlowSettingKey& key : kSettingKeys) {
    size_t slot = firstSlot(key.name);
    while (slots[slot] != kEmpty) slot = (slot + 1) % kSlotCount;
    slots[slot] = static_cast<uint16_t>(key.index);
  }
  return slots;
}();

}  // namespace

std::optional<Key> findKey(std::string_view name) {
  for (size_t slot = firstSlot(name); kSlots[slot] != kEmpty; slot = (slot + 1) % kSlotCount) {
    const auto key = static_cast<Key>(kSlots[slot]);
    if (name == keyName(key)) return key;
  }
  return std::nullopt;
}

}  // namespace vrn
