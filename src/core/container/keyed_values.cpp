#include "core/container/keyed_values.h"

namespace vrn {

RcPtr<CntrObj> makeKeyedString(std::string_view key, std::string_view text, uint32_t flags) {
  auto record = newRecord<KeyedString>();
  setText(record->key, record->keyLength, key);
  setText(record->values, record->count, text);
  record->flags = flags;
  return makeObject(std::move(record));
}

RcPtr<CntrObj> makeKeyedStream(std::string_view key, std::span<const uint8_t> bytes, uint32_t flags) {
  auto record = newRecord<KeyedStream>();
  setText(record->key, record->keyLength, key);
  setArray(record->data, record->byteCount, bytes);
  record->flags = flags;
  return makeObject(std::move(record));
}

RcPtr<CntrObj> makeKeyedStringArray(std::string_view key, std::span<const std::string_view> strings) {
  auto record = newRecord<KeyedStringArray>();
  setText(record->key, record->keyLength, key);
  const std::span offsets = allocateArray(record->offsets, record->count, strings.size());
  String block;
  for (size_t i = 0; i < strings.size(); ++i) {
    offsets[i] = static_cast<uint32_t>(block.size());
    block.append(strings[i]).push_back('\0');
  }
  setArray(record->block, record->blockLength, block);
  return makeObject(std::move(record));
}

std::optional<Vector<std::string_view>> stringsOf(const KeyedStringArray& record) {
  const std::span block = arrayOf(record.block, record.blockLength);
  Vector<std::string_view> strings;
  for (const uint32_t offset : arrayOf(record.offsets, record.count)) {
    if (offset >= block.size()) return std::nullopt;
    strings.push_back(textOf(&block[offset], block.size() - offset));
  }
  return strings;
}

}  // namespace vrn
