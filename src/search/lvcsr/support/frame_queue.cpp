/*
 * Copies frames in and out of one byte buffer, in which the read and write positions count slots
 * and wrap at the end.
 */
#include "search/lvcsr/support/frame_queue.h"

#include <algorithm>

namespace vrn {

// One slot more than asked for: with capacity 3, four slots let all three frames wait.
FrameQueue::FrameQueue(uint64_t capacity, uint64_t bytes)
    : slots_((capacity + 1) * bytes), slotCount_(capacity + 1), bytes_(bytes) {}

int FrameQueue::push(std::span<const std::byte> frame) {
  if ((write_ + 1) % slotCount_ == read_) return -1;
  std::copy_n(frame.begin(), std::min<uint64_t>(frame.size(), bytes_),
              slots_.begin() + static_cast<ptrdiff_t>(write_ * bytes_));
  write_ = (write_ + 1) % slotCount_;
  return 0;
}

int FrameQueue::pop(std::span<std::byte> destination) {
  if (isEmpty()) return -1;
  std::copy_n(slots_.begin() + static_cast<ptrdiff_t>(read_ * bytes_), std::min<uint64_t>(destination.size(), bytes_),
              destination.begin());
  read_ = (read_ + 1) % slotCount_;
  return 0;
}

}  // namespace vrn
