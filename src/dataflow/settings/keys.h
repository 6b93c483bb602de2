// The setting keys that all element types draw from. A key fixes a setting's name, category and value type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "dataflow/settings/key_list.h"

namespace vrn {

enum class SettingCategory : uint8_t {
  Config,   // Set by models and callers, and saved.
  Runtime,  // Set while running. Touching one initialises the tree, as it does for Live and Merge.
  Result,   // Read-only; every read asks the element.
  Live,     // Writable; every read asks the element.
  Merge,    // Kept like Config; what a model has learnt.
};

enum class SettingType : uint8_t {
  Double,
  Int,
  Object,  // A container object.
  Ref,     // Any reference-counted object: a stream, a handler, an iterator, a text.
};

enum class Key : uint16_t {
#define VRN_KEY(identifier, name, category, type, accepted) identifier,
  VRN_SETTING_KEYS(VRN_KEY)
#undef VRN_KEY
};

struct DataFlowSettingKey {
  const char* name;
  const char* acceptedType;  // Of an object key; null if that is for the element to say.
  Key index;
  SettingCategory category;
  SettingType type;

  // Whether a read asks the element, not the store.
  constexpr bool isComputed() const {
    return category == SettingCategory::Result || category == SettingCategory::Live || isHandedOver();
  }

  // Whether a written value goes to the element alone, and is not kept in the store.
  constexpr bool isHandedOver() const { return category == SettingCategory::Config && type == SettingType::Ref; }
};

inline constexpr DataFlowSettingKey kSettingKeys[] = {
#define VRN_KEY(identifier, name, category, type, accepted) \
  {name, accepted, Key::identifier, SettingCategory::category, SettingType::type},
    VRN_SETTING_KEYS(VRN_KEY)
#undef VRN_KEY
};

constexpr const DataFlowSettingKey& keyRecord(Key key) { return kSettingKeys[static_cast<size_t>(key)]; }
constexpr const char* keyName(Key key) { return keyRecord(key).name; }

// For numbered families: keyAt(Key::Config0, 3) is "config:3".
constexpr Key keyAt(Key first, size_t offset) { return static_cast<Key>(static_cast<size_t>(first) + offset); }

std::optional<Key> findKey(std::string_view name);

}  // namespace vrn
