#include "core/collections/ring_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vrn {
namespace {

std::byte* allocateStorage(size_t capacity, size_t elementSize, size_t overhang) {
  size_t slots = 0;
  if (__builtin_add_overflow(capacity, overhang - 1, &slots)) heapExhausted(SIZE_MAX);
  return static_cast<std::byte*>(heapMalloc(heapArraySize(slots, elementSize)));
}

std::byte* slot(const Buffer& buffer, size_t index) { return buffer.storage + index * buffer.elementSize; }

void copyElements(const Buffer& buffer, void* to, const void* from, size_t count) {
  std::memcpy(to, from, count * buffer.elementSize);
}

// Up to `count` unread elements from `offset` on: those before the end of the ring, and those behind it.
std::array<BufferRun, 2> unreadRuns(const Buffer& buffer, uint64_t offset, size_t count) {
  const size_t unread = bufferGetCount(buffer);
  if (offset >= unread) return {};
  count = std::min<size_t>(count, unread - offset);
  size_t index = buffer.readIndex + offset;
  if (index >= buffer.capacity) index -= buffer.capacity;
  const size_t first = std::min(count, buffer.capacity - index);
  return {{{slot(buffer, index), first}, {buffer.storage, count - first}}};
}

// Takes whole laps off both totals before they could wrap.
void rebase(Buffer& buffer) {
  const uint64_t wholeLaps = buffer.readCount - buffer.readIndex;
  buffer.readCount -= wholeLaps;
  buffer.writeCount -= wholeLaps;
}

}  // namespace

Buffer::Buffer(size_t capacity, size_t elementSize, size_t overhang, BufferWriteMode writeMode)
    : overhang(std::max<size_t>(overhang, 1)),
      capacity(std::max(capacity, this->overhang)),
      elementSize(elementSize),
      writeMode(writeMode),
      storage(allocateStorage(this->capacity, elementSize, this->overhang)) {}

Buffer::~Buffer() { heapFree(storage); }

BufferRun bufferReadPointer(Buffer& buffer) {
  const size_t unread = bufferGetCount(buffer);
  if (unread == 0) return {};
  const size_t toEnd = buffer.capacity - buffer.readIndex;
  const size_t count = std::min(unread, std::max(toEnd, buffer.overhang));

  // A reader that slides a long window looks again and again, so each element is mirrored only once.
  if (count > toEnd + buffer.mirrored) {
    const size_t pastEnd = count - toEnd;
    copyElements(buffer, slot(buffer, buffer.capacity + buffer.mirrored), slot(buffer, buffer.mirrored),
                 pastEnd - buffer.mirrored);
    buffer.mirrored = pastEnd;
  }
  return {slot(buffer, buffer.readIndex), count};
}

void bufferConsume(Buffer& buffer, uint64_t count) {
  const auto consumed = static_cast<size_t>(std::min<uint64_t>(count, bufferGetCount(buffer)));
  buffer.readCount += consumed;
  buffer.readIndex += consumed;
  if (buffer.readIndex >= buffer.capacity) {
    buffer.readIndex -= buffer.capacity;
    buffer.mirrored = 0;
  }
}

BufferRun bufferReserveWrite(Buffer& buffer, size_t count) {
  if (buffer.reserved != 0) return {};
  const size_t free = buffer.capacity - bufferGetCount(buffer);
  count = std::min(count, std::max(buffer.capacity - buffer.writeIndex, buffer.overhang));
  if (free == 0 && buffer.writeMode == BUFFER_OVERWRITE) {
    bufferConsume(buffer, count);
  } else {
    count = std::min(count, free);
  }
  if (count == 0) return {};
  buffer.reserved = count;
  return {slot(buffer, buffer.writeIndex), count};
}

void bufferCommitWrite(Buffer& buffer, size_t count) {
  count = std::min(count, buffer.reserved);
  buffer.reserved = 0;
  if (buffer.writeCount >= UINT64_MAX - buffer.capacity) rebase(buffer);
  buffer.writeCount += count;
  buffer.writeIndex += count;
  if (buffer.writeIndex >= buffer.capacity) {
    buffer.writeIndex -= buffer.capacity;
    copyElements(buffer, buffer.storage, slot(buffer, buffer.capacity), buffer.writeIndex);
    buffer.mirrored = buffer.writeIndex;
  }
}

size_t bufferWrite(Buffer& buffer, const void* source, size_t count) {
  size_t written = 0;
  while (written < count) {
    const BufferRun space = bufferReserveWrite(buffer, count - written);
    if (space.count == 0) break;
    copyElements(buffer, space.data, static_cast<const std::byte*>(source) + written * buffer.elementSize, space.count);
    bufferCommitWrite(buffer, space.count);
    written += space.count;
  }
  return written;
}

size_t bufferRead(Buffer& buffer, void* destination, size_t count) {
  const size_t copied = bufferPeek(destination, buffer, 0, count);
  bufferConsume(buffer, copied);
  return copied;
}

size_t bufferPeek(void* destination, const Buffer& buffer, uint64_t offset, size_t count) {
  size_t copied = 0;
  for (const BufferRun& run : unreadRuns(buffer, offset, count)) {
    if (run.count == 0) break;
    copyElements(buffer, static_cast<std::byte*>(destination) + copied * buffer.elementSize, run.data, run.count);
    copied += run.count;
  }
  return copied;
}

size_t bufferCopyFrom(Buffer& destination, const Buffer& source, uint64_t offset, size_t count) {
  if (destination.elementSize != source.elementSize) return 0;
  size_t copied = 0;
  for (const BufferRun& run : unreadRuns(source, offset, count))
    copied += bufferWrite(destination, run.data, run.count);
  return copied;
}

size_t bufferTransfer(Buffer& destination, Buffer& source, size_t count) {
  const size_t moved = bufferCopyFrom(destination, source, 0, count);
  bufferConsume(source, moved);
  return moved;
}

void bufferDiscard(Buffer& buffer) { bufferConsume(buffer, bufferGetCount(buffer)); }

void bufferReset(Buffer& buffer) {
  buffer.readCount = buffer.writeCount = 0;
  buffer.readIndex = buffer.writeIndex = buffer.reserved = buffer.mirrored = 0;
}

}  // namespace vrn
