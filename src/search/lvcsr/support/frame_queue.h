// A ring of fixed-size frames between a producer and a consumer. One slot always stays empty: the queue is full when
// the write position is one behind the read position. It takes no lock; its users hold theirs.
#pragma once

#include <cstdint>
#include <span>

#include "core/base/memory.h"

namespace vrn {

class FrameQueue {
 public:
  FrameQueue(uint64_t capacity, uint64_t bytes);

  // 0, or -1 when full.
  int push(std::span<const std::byte> frame);
  // 0, or -1 when empty (the destination is left alone).
  int pop(std::span<std::byte> destination);
  bool isEmpty() const { return read_ == write_; }
  uint64_t frameBytes() const { return bytes_; }

 private:
  Vector<std::byte> slots_;
  uint64_t read_ = 0;
  uint64_t write_ = 0;
  uint64_t slotCount_;
  uint64_t bytes_;
};

using zarn_frame_queue = FrameQueue;

}  // namespace vrn
