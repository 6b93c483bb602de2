// Writes packed records by hand, big-endian, field by field, for fixtures that pin a layout independently of its
// description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/container/codec.h"
#include "core/container/record.h"

namespace vrn::test {

class PackedBytes {
 public:
  PackedBytes& u8(uint8_t value) { return put(value, 1); }
  PackedBytes& u16(uint16_t value) { return put(value, 2); }
  PackedBytes& u32(uint32_t value) { return put(value, 4); }
  PackedBytes& bytes(std::string_view text) { return bytes_ += text, *this; }
  // A length of the given width that counts the terminator, then the text and its terminator.
  PackedBytes& text16(std::string_view text) { return u16(text.size() + 1).bytes(text).u8(0); }
  PackedBytes& text32(std::string_view text) { return u32(text.size() + 1).bytes(text).u8(0); }

  const std::string& str() const { return bytes_; }

 private:
  PackedBytes& put(uint64_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) bytes_ += static_cast<char>(value >> shift);
    return *this;
  }

  std::string bytes_;
};

// Feature objects C1 to C5 without parts: the counts, then the frame shift and rate where the layout has them.
inline std::string featureObjectBytes(int layout, uint16_t shift, uint32_t rate) {
  PackedBytes b;
  b.u16(0);
  if (layout == 1) return b.u16(0x0101).u16(0x0202).str();
  for (int pair = 2; pair <= layout + 1; ++pair) b.u16(0);
  return b.u16(shift).u32(rate).str();
}

template <typename Record>
RecordPtr<Record> unpackAll(const std::string& bytes, GS_Result* result = nullptr) {
  const std::span data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  int index = 0;
  AnyRecordPtr record = Cntr_Unpack(result, containerType<Record>(), data, index);
  if (!record || index != static_cast<int>(bytes.size())) return nullptr;
  return RecordPtr<Record>(static_cast<Record*>(record.release()));
}

// Every cut of the bytes must be refused. Every byte changed in three ways must be refused, or give a record that
// `use` can work on; the address sanitizer and the heap counter watch what it does.
template <typename Record, typename Use>
void attackBytes(const std::string& bytes, Use use) {
  for (size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(unpackAll<Record>(bytes.substr(0, length))) << containerType<Record>().name << " cut at " << length;
  }
  for (size_t at = 0; at < bytes.size(); ++at) {
    for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      if (RecordPtr<Record> record = unpackAll<Record>(changed)) use(*record);
    }
  }
}

}  // namespace vrn::test
