#include "core/stream/memory_streams.h"

#include <cstring>

#include "core/stream/stream_kind.h"

namespace vrn {
namespace {

class MemoryBlock {
 public:
  static constexpr const char* kName = "memory";

  MemoryBlock(const void* data, size_t size, RcPtr<const void> backing)
      : block_(static_cast<std::byte*>(const_cast<void*>(data)), data ? size : 0), backing_(std::move(backing)) {}

  StreamCode open(ByteStream&) const { return block_.data() ? StreamCode::Ok : StreamCode::CannotReopen; }

  StreamCode close(ByteStream&) {
    block_ = {};
    return StreamCode::Ok;
  }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) {
    const size_t count = std::min(bytes.size(), block_.size() - readPosition_);
    std::memcpy(bytes.data(), block_.data() + readPosition_, count);
    readPosition_ += count;
    return endIfShort(stream, count, bytes.size());
  }

  size_t write(ByteStream& stream, std::span<const std::byte> bytes) {
    const auto position = static_cast<size_t>(std::min<uint64_t>(stream.bytesWritten, block_.size()));
    const size_t count = std::min(bytes.size(), block_.size() - position);
    std::memcpy(block_.data() + position, bytes.data(), count);
    return endIfShort(stream, count, bytes.size());
  }

 private:
  std::span<std::byte> block_;
  RcPtr<const void> backing_;
  size_t readPosition_ = 0;
};

class GrowingRing {
 public:
  static constexpr const char* kName = "buffer";

  GrowingRing(size_t initialSize, size_t maxSize, RcPtr<Buffer> ring = nullptr)
      : ring_(std::move(ring)), initialSize_(initialSize), maxSize_(maxSize) {}

  StreamCode open(ByteStream& stream) {
    if (stream.openCount != 0) return StreamCode::CannotReopen;
    if (initialSize_ == 0 || initialSize_ > maxSize_) return StreamCode::InvalidArgument;
    if (!ring_) ring_ = bufferNew(initialSize_, 1, 1);
    return StreamCode::Ok;
  }

  StreamCode close(ByteStream&) {
    ring_.reset();
    return StreamCode::Ok;
  }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) {
    return endIfShort(stream, bufferRead(*ring_, bytes.data(), bytes.size()), bytes.size());
  }

  size_t write(ByteStream& stream, std::span<const std::byte> bytes) {
    if (bytes.size() >= ring_->capacity - bufferGetCount(*ring_) && ring_->capacity < maxSize_) growFor(bytes.size());
    return endIfShort(stream, bufferWrite(*ring_, bytes.data(), bytes.size()), bytes.size());
  }

 private:
  void growFor(size_t size) {
    const size_t unread = bufferGetCount(*ring_);
    size_t capacity = ring_->capacity;
    do {
      capacity = capacity > maxSize_ / 2 ? maxSize_ : 2 * capacity;
    } while (capacity - unread < size && capacity < maxSize_);

    RcPtr<Buffer> larger = bufferNew(capacity, 1, 1);
    bufferCopyFrom(*larger, *ring_, 0, unread);
    ring_ = std::move(larger);
  }

  RcPtr<Buffer> ring_;
  size_t initialSize_;
  size_t maxSize_;
};

constexpr StreamAccess kReadWrite{.readable = true, .writable = true};
constexpr const char* kZeroMaximum = "maxSizeInBytes argument must be > 0";

RcPtr<ByteStream> memoryStream(const void* data, size_t size, StreamMode mode, RcPtr<const void> backing) {
  RcPtr<ByteStream> stream = makeStream<MemoryBlock>(accessFor(mode), data, size, std::move(backing));
  if (!data) streamSetCode(*stream, StreamCode::InvalidArgument);
  return stream;
}

// A queue that was asked for with bad arguments, and will not open.
[[gnu::format(printf, 1, 2)]] RcPtr<ByteStream> refusedRing(const char* pattern, ...) {
  RcPtr<ByteStream> stream = makeStream<GrowingRing>(kReadWrite, size_t{0}, size_t{0});
  streamSetCode(*stream, StreamCode::InvalidArgument);
  va_list arguments;
  va_start(arguments, pattern);
  streamSetDetailV(*stream, pattern, arguments);
  va_end(arguments);
  return stream;
}

}  // namespace

RcPtr<ByteStream> streamFromMemory(const void* data, size_t size, StreamMode mode) {
  return memoryStream(data, size, mode, nullptr);
}

RcPtr<ByteStream> streamFromRcMemory(const void* object, size_t size, StreamMode mode) {
  return memoryStream(object, size, mode, object);
}

RcPtr<ByteStream> streamFromCircularBuffer(size_t initialSize, size_t maxSize) {
  if (initialSize == 0) return refusedRing("initialSizeInBytes argument must be > 0");
  if (maxSize == 0) return refusedRing(kZeroMaximum);
  if (maxSize < initialSize) return refusedRing("initialSizeInBytes must be <= maxSizeInBytes");
  return makeStream<GrowingRing>(kReadWrite, initialSize, maxSize);
}

RcPtr<ByteStream> streamFromBuffer(RcPtr<Buffer> buffer, size_t maxSize) {
  if (!buffer) return refusedRing("Buffer initial must not be NULL");
  if (buffer->elementSize != 1) return refusedRing("Buffer element size must be 1");
  if (maxSize == 0) return refusedRing(kZeroMaximum);
  if (buffer->capacity > maxSize) {
    return refusedRing("initial Buffer size (%zu) > maxSizeInBytes (%zu)", buffer->capacity, maxSize);
  }
  if (buffer->writeMode != BUFFER_DEFER) return refusedRing("Buffer must have BUFFER_DEFER write mode");

  RcPtr<ByteStream> stream = makeStream<GrowingRing>(kReadWrite, buffer->capacity, maxSize, buffer);
  streamOpen(*stream);
  streamSetMeta(*stream, StreamMeta::BytesWritten, bufferGetCount(*buffer));
  return stream;
}

}  // namespace vrn
