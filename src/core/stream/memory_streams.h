// Streams over bytes in memory. Closing one lets go of the bytes, and it cannot be opened again.
#pragma once

#include "core/collections/ring_buffer.h"
#include "core/stream/byte_stream.h"

namespace vrn {

// Reads or fills a block of the caller's, which must outlive the stream and, for writing, be writable.
RcPtr<ByteStream> streamFromMemory(const void* data, size_t size, StreamMode mode);

// The same over the first `size` bytes of a reference-counted object, which the stream retains.
RcPtr<ByteStream> streamFromRcMemory(const void* object, size_t size, StreamMode mode);

// Reads bytes that must outlive the stream.
inline RcPtr<ByteStream> streamFromString(std::string_view bytes) {
  return streamFromMemory(bytes.empty() ? "" : bytes.data(), bytes.size(), StreamMode::Read);
}

// A queue: what is written can be read back. It doubles as needed, up to `maxSize` unread bytes.
RcPtr<ByteStream> streamFromCircularBuffer(size_t initialSize, size_t maxSize);

// The same, already open, starting from a BUFFER_DEFER ring of bytes and what that holds.
RcPtr<ByteStream> streamFromBuffer(RcPtr<Buffer> buffer, size_t maxSize);

}  // namespace vrn
