#include "search/spot/trace.h"

#include <algorithm>

#include "core/base/arithmetic.h"

namespace vrn {
namespace {

// The capacity comes from a file. Beyond this, memory is taken only when the nodes are really needed.
constexpr uint32_t kMostNodesReserved = 1 << 16;

}  // namespace

searchTrace::searchTrace(uint32_t capacity, bool wantNarrow)
    : capacity_(std::min(capacity, kNone)), narrow_(wantNarrow && capacity < kNarrowNone) {
  reserve();
}

void searchTrace::reserve() {
  const uint32_t count = std::min(capacity_, kMostNodesReserved);
  slots_.reserve(count);
  narrow_ ? narrowLinks_.reserve(count) : wideLinks_.reserve(count);
}

uint32_t searchTrace::alloc(TraceNode node, TraceKind kind, uint32_t previous) {
  while (hint_ < slots_.size() && slots_[hint_].epoch == epoch_) ++hint_;
  if (hint_ == slots_.size()) {
    slots_.emplace_back();
    narrow_ ? narrowLinks_.push_back(0) : wideLinks_.push_back(0);
  }

  slots_[hint_] = {node, epoch_};
  if (narrow_) {
    narrowLinks_[hint_] = static_cast<uint16_t>(previous & kNarrowNone);
  } else {
    wideLinks_[hint_] = uint32_t{toInt(kind)} << kKindShift | previous;
  }
  ++inUse_;
  return hint_++;
}

void searchTrace::grow() {
  if (capacity_ > kNone - kGrowth) heapExhausted(heapArraySize(capacity_, sizeof(Slot)));
  capacity_ += kGrowth;
  if (capacity_ >= kNarrowNone) widen();
}

void searchTrace::widen() {
  if (!narrow_) return;
  wideLinks_.reserve(slots_.capacity());
  for (uint32_t index = 0; index < slots_.size(); ++index) wideLinks_.push_back(previous(index));
  narrowLinks_ = Vector<uint16_t>();
  narrow_ = false;
}

void searchTrace::reset(bool full) {
  if (full) {
    *this = searchTrace(capacity_, narrow_);
  } else {
    markAllFree();
  }
}

void searchTrace::markAllFree() {
  if (++epoch_ == 0) {
    for (Slot& slot : slots_) slot.epoch = 0;
    epoch_ = 1;
  }
  inUse_ = 0;
  hint_ = 0;
}

void searchTrace::markChain(uint32_t head) {
  for (uint32_t index = head; index != kNone && slots_[index].epoch != epoch_; index = previous(index)) {
    slots_[index].epoch = epoch_;
    ++inUse_;
  }
}

void searchTrace::shiftFrames(uint16_t shift) {
  for (Slot& slot : slots_) slot.node.frame = shiftedFrame(slot.node.frame, shift);
}

uint16_t searchTrace::earliestFrame() const {
  uint16_t earliest = UINT16_MAX;
  for (const Slot& slot : slots_) {
    if (slot.epoch == epoch_) earliest = std::min(earliest, slot.node.frame);
  }
  return earliest;
}

}  // namespace vrn
