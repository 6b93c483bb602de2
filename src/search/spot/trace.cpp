/*
 * Keeps the nodes in blocks of 64, with a used bit per node and a link array that runs parallel to
 * them. Memory follows the nodes taken, while the capacity is a limit that grow raises. A node
 * keeps its index through growth, widening and any sweep that marks it.
 */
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
  // A capacity of 100 gives 128 entries, in two blocks.
  const uint32_t count = roundUpToMultiple(std::min(capacity_, kMostNodesReserved), kBlockSize);
  used_.reserve(count / kBlockSize);
  nodes_.reserve(count);
  narrow_ ? narrowLinks_.reserve(count) : wideLinks_.reserve(count);
}

void searchTrace::addBlock() {
  used_.push_back(0);
  const size_t count = used_.size() * kBlockSize;
  nodes_.resize(count);
  narrow_ ? narrowLinks_.resize(count) : wideLinks_.resize(count);
}

void searchTrace::grow() {
  if (capacity_ > kNone - kGrowth) heapExhausted(heapArraySize(capacity_, sizeof(TraceNode)));
  capacity_ += kGrowth;
  if (capacity_ >= kNarrowNone) widen();
}

void searchTrace::widen() {
  if (!narrow_) return;
  wideLinks_.reserve(nodes_.capacity());
  // previous must still read the narrow links here, so narrow_ changes last. A bare link has 0 in
  // its kind bits, which is Word, the one kind that a narrow table holds.
  for (uint32_t index = 0; index < nodes_.size(); ++index) wideLinks_.push_back(previous(index));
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
  std::ranges::fill(used_, 0);
  inUse_ = 0;
  hint_ = 0;
}

void searchTrace::markChain(uint32_t head) {
  // A used node ends the walk: its own past was marked along with it, so shared history is walked
  // once.
  for (uint32_t index = head; index != kNone && !isUsed(index); index = previous(index)) markUsed(index);
}

void searchTrace::shiftFrames(uint16_t shift) {
  for (TraceNode& node : nodes_) node.frame = shiftedFrame(node.frame, shift);
}

uint16_t searchTrace::earliestFrame() const {
  uint16_t earliest = UINT16_MAX;
  for (uint32_t index = 0; index < nodes_.size(); ++index) {
    if (isUsed(index)) earliest = std::min(earliest, nodes_[index].frame);
  }
  return earliest;
}

}  // namespace vrn
