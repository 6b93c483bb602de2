// Ports: where the data of a channel enters or leaves an element. All counts are in elements, not bytes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vrn {

enum class Direction : uint8_t { In, Out };

// For messages that begin "%sput".
constexpr const char* directionName(Direction direction) { return direction == Direction::In ? "In" : "Out"; }

// As an element size: whatever the port at the other end declares.
inline constexpr size_t USE_PEER_ELEMENT_SIZE = ~size_t{0};

inline constexpr size_t kNotConnected = ~size_t{0};

struct DataFlowPortEntry {
  const char* name;  // Null for the port that stands in on a side without channels.
  const char* description;
};

struct PortFlags {
  bool objects = false;   // Elements are handles: the engine retains those produced and releases those consumed.
  bool optional = false;  // The element is not called for this port alone while it is empty.
  bool relays = false;    // Such outputs get only whole elements of such inputs, so objects can pass through them.
};

struct DataFlowPort {
  const char* name() const { return entry->name; }
  bool isConnected() const { return connection != kNotConnected; }

  // The elements on offer, for a port whose element size is that of a T.
  template <typename T>
  std::span<T> as() const {
    return {static_cast<T*>(data), available};
  }

  // The first element on offer, as the vector of Ts that it is.
  template <typename T>
  std::span<T> front() const {
    return {static_cast<T*>(data), elementSize / sizeof(T)};
  }

  // What this call has not moved yet: how many elements or slots, and the first of them.
  size_t left() const { return available - moved; }
  std::byte* next() const { return static_cast<std::byte*>(data) + moved * elementSize; }

  // Produces elements, for which there must be slots left.
  void append(const void* elements, size_t count) {
    std::copy_n(static_cast<const std::byte*>(elements), count * elementSize, next());
    moved += count;
  }

  // Produces as many of `count` zero elements as there are slots left, and returns how many.
  size_t appendZeros(uint64_t count) {
    const auto fitting = static_cast<size_t>(std::min<uint64_t>(count, left()));
    std::fill_n(next(), fitting * elementSize, std::byte{0});
    moved += fitting;
    return fitting;
  }

  const DataFlowPortEntry* entry = nullptr;

  // Declared by the element.
  size_t elementSize = 0;  // Bytes; 0 until it is declared.
  size_t minCount = 0;     // The element is called only with this many readable, or free.
  size_t maxCount = 0;     // The most free slots that an output is offered.
  PortFlags flags;
  bool direct = false;  // `data` is the element's own memory, not a ring buffer's.

  // One call: the engine offers `available` contiguous elements or slots, and the element says how many it `moved`.
  size_t available = 0;
  size_t moved = 0;
  void* data = nullptr;

  // Made by the initialisation of the parent bin. A root has no peers, and its connections are its own.
  DataFlowPort* peer = nullptr;
  size_t connection = kNotConnected;
};

using PortSpan = std::span<DataFlowPort>;

}  // namespace vrn
