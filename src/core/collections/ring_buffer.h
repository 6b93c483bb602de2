// The ring of fixed-size elements that carries data from a producer to a consumer.
//
// Storage continues for `overhang - 1` elements past the end of the ring, and that part mirrors the start. A reader
// therefore always sees min(unread, overhang) elements in one piece, and a writer gets min(free, overhang) slots in one
// piece, so both can work in place. Positions are running totals, which double as time stamps.
//
// A ring has no lock, reports no errors, and allocates only when it is made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base/rc.h"

namespace vrn {

// What a full ring does with a write: take nothing, or drop its oldest elements.
enum BufferWriteMode : int32_t { BUFFER_DEFER = 0, BUFFER_OVERWRITE = 1 };

// Adjacent elements in a ring's storage. `data` is null when there are none.
struct BufferRun {
  std::byte* data = nullptr;
  size_t count = 0;

  // For a ring whose elements are single Ts.
  template <typename T>
  std::span<T> as() const {
    return {reinterpret_cast<T*>(data), count};
  }
};

// Shared through bufferNew, or held by value. Only the functions below change it. Counts are in elements.
struct Buffer {
  static constexpr const char* kRcName = "buffer";

  // An overhang of 0 counts as 1, and the capacity is raised to the overhang.
  Buffer(size_t capacity, size_t elementSize, size_t overhang, BufferWriteMode writeMode = BUFFER_DEFER);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const size_t overhang;
  const size_t capacity;
  const size_t elementSize;  // Bytes.
  const BufferWriteMode writeMode;
  std::byte* const storage;

  uint64_t readCount = 0;
  uint64_t writeCount = 0;
  size_t readIndex = 0;  // The totals modulo the capacity, kept so that no operation divides.
  size_t writeIndex = 0;
  size_t reserved = 0;
  size_t mirrored = 0;  // Elements of the reader's next lap that already stand past the end.
};

inline RcPtr<Buffer> bufferNew(size_t capacity, size_t elementSize, size_t overhang,
                               BufferWriteMode writeMode = BUFFER_DEFER) {
  return makeRc<Buffer>(capacity, elementSize, overhang, writeMode);
}

// Reading in place: look at the unread elements, then consume some. Consuming stops at the write position.
BufferRun bufferReadPointer(Buffer& buffer);
void bufferConsume(Buffer& buffer, uint64_t count);

// Writing in place: reserve up to `count` slots, fill some, commit those (0 cancels). Nothing can be reserved while a
// reservation is pending. A full BUFFER_OVERWRITE ring drops its oldest elements at the reservation.
BufferRun bufferReserveWrite(Buffer& buffer, size_t count);
void bufferCommitWrite(Buffer& buffer, size_t count);

// These copy up to `count` elements and return how many. An `offset` counts from the read position. Peeking and
// copying consume nothing, and nothing passes between rings of different element sizes.
size_t bufferWrite(Buffer& buffer, const void* source, size_t count);
size_t bufferRead(Buffer& buffer, void* destination, size_t count);
size_t bufferPeek(void* destination, const Buffer& buffer, uint64_t offset, size_t count);
size_t bufferCopyFrom(Buffer& destination, const Buffer& source, uint64_t offset, size_t count);
size_t bufferTransfer(Buffer& destination, Buffer& source, size_t count);

// Both drop the unread elements. Discarding keeps the totals running; resetting zeroes them and ends a reservation.
void bufferDiscard(Buffer& buffer);
void bufferReset(Buffer& buffer);

// The number of unread elements.
inline size_t bufferGetCount(const Buffer& buffer) { return static_cast<size_t>(buffer.writeCount - buffer.readCount); }

inline size_t bufferGetCapacity(const Buffer& buffer) { return buffer.capacity; }
inline size_t bufferGetElementSize(const Buffer& buffer) { return buffer.elementSize; }
inline size_t bufferGetOverhang(const Buffer& buffer) { return buffer.overhang; }
inline BufferWriteMode bufferGetWriteMode(const Buffer& buffer) { return buffer.writeMode; }
inline size_t bufferGetReserved(const Buffer& buffer) { return buffer.reserved; }
inline uint64_t bufferGetReadCount(const Buffer& buffer) { return buffer.readCount; }
inline uint64_t bufferGetWriteCount(const Buffer& buffer) { return buffer.writeCount; }
inline double bufferGetReadCountDouble(const Buffer& buffer) { return static_cast<double>(buffer.readCount); }
inline double bufferGetWriteCountDouble(const Buffer& buffer) { return static_cast<double>(buffer.writeCount); }

}  // namespace vrn
