// What the readers and writers of records share: byte order, alignment, and transfers that are checked one by one.
#pragma once

#include <bit>

#include "core/container/fields.h"
#include "core/stream/byte_stream.h"

namespace vrn {

// Fields are gathered into transfers of this size, since a call per field would cost more than the field.
inline constexpr size_t kWireBufferSize = 4096;

namespace detail {

inline uint16_t reverseBytes(uint16_t value) { return __builtin_bswap16(value); }
inline uint32_t reverseBytes(uint32_t value) { return __builtin_bswap32(value); }
inline uint64_t reverseBytes(uint64_t value) { return __builtin_bswap64(value); }

template <typename Word>
void copyReversed(uint8_t* to, const uint8_t* from, size_t size) {
  for (size_t i = 0; i < size; i += sizeof(Word)) storeAs(to + i, reverseBytes(loadAs<Word>(from + i)));
}

}  // namespace detail

// Copies `size` bytes of a field's numbers from the host's byte order to the packed one, or back. The two places are
// either the same or apart.
inline void convertNumbers(const CntrField& field, uint8_t* to, const uint8_t* from, size_t size) {
  const std::endian packed = field.kind == CNTR_ADDR64 ? std::endian::little : std::endian::big;
  switch (packed == std::endian::native ? 1 : field.elementSize) {
    case sizeof(uint16_t):
      return detail::copyReversed<uint16_t>(to, from, size);
    case sizeof(uint32_t):
      return detail::copyReversed<uint32_t>(to, from, size);
    case sizeof(uint64_t):
      return detail::copyReversed<uint64_t>(to, from, size);
    default:
      if (to != from) std::memcpy(to, from, size);
  }
}

// The share of kAddressPadding that goes in front of addresses at this position of a stream.
constexpr size_t paddingBeforeAddress(uint64_t position) { return -position % sizeof(uint64_t); }

// Whether the stream's last operation succeeded and was `complete`; with the stream's text if not.
inline Status streamStatus(const ByteStream& stream, bool complete = true) {
  if (complete && streamOk(stream)) return {};
  return recordFailure(streamOk(stream) ? streamCodeMessage(StreamCode::End) : streamErrorDetail(stream));
}

inline Status writeChecked(ByteStream& stream, const void* bytes, size_t size) {
  return streamStatus(stream, streamWrite(stream, bytes, 1, size) == size);
}

inline Status writeChecked(ByteStream& stream, std::string_view text) {
  return writeChecked(stream, text.data(), text.size());
}

inline Status requireNoTail(const RcPtr<ByteStream>* tail) {
  return tail && *tail ? recordFailure("ByteStream *s must be NULL") : Status();
}

}  // namespace vrn
