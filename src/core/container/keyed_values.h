// Making objects of the keyed records, and reading them without trusting their lengths.
#pragma once

#include <optional>

#include "core/container/object.h"
#include "core/records/keyed.h"

namespace vrn {

// The type of the values picks the record: int16_t makes a KeyedS16.
template <std::ranges::sized_range Values>
RcPtr<CntrObj> makeKeyed(std::string_view key, const Values& values, uint32_t flags = 0) {
  auto record = newRecord<Keyed<std::ranges::range_value_t<Values>>>();
  setText(record->key, record->keyLength, key);
  setArray(record->values, record->count, values);
  record->flags = flags;
  return makeObject(std::move(record));
}

RcPtr<CntrObj> makeKeyedString(std::string_view key, std::string_view text, uint32_t flags = 0);
RcPtr<CntrObj> makeKeyedStream(std::string_view key, std::span<const uint8_t> bytes, uint32_t flags = 0);
RcPtr<CntrObj> makeKeyedStringArray(std::string_view key, std::span<const std::string_view> strings);

template <typename KeyedRecord>
std::string_view keyOf(const KeyedRecord& record) {
  return textOf(record.key, record.keyLength);
}

template <typename Value>
std::span<const Value> valuesOf(const Keyed<Value>& record) {
  return arrayOf(record.values, record.count);
}

inline std::span<const uint8_t> valuesOf(const KeyedStream& record) { return arrayOf(record.data, record.byteCount); }

inline std::string_view textOf(const KeyedString& record) { return textOf(record.values, record.count); }

// Views into the record; nothing if a string starts outside the block.
std::optional<Vector<std::string_view>> stringsOf(const KeyedStringArray& record);

}  // namespace vrn
