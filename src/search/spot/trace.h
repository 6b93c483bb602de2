// The back-trace node table of the phrase-spot search. A node records that a path left a word, a phone or a state, and
// links to the node before it; the paths of all states share their common past.
//
// Nodes are reclaimed by marking: markAllFree, then markChain for every path that is still alive.
#pragma once

#include <bit>

#include "core/base/memory.h"

namespace vrn {

enum class TraceKind : uint8_t { Word, Phone, State };

inline constexpr TraceKind kTraceKinds[] = {TraceKind::Word, TraceKind::Phone, TraceKind::State};

struct TraceNode {
  static constexpr uint16_t kStartLabel = 0xFFFF;  // Of the word node with which a spotted path begins.

  uint16_t label;
  int16_t score;   // Of the path when it left the segment.
  uint16_t frame;  // At which the segment ended.
};

class searchTrace {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFF;
  static constexpr uint32_t kGrowth = 100;

  searchTrace() = default;

  // A table that holds only word nodes can ask for 16-bit links, which it keeps for as long as its size allows.
  searchTrace(uint32_t capacity, bool wantNarrow);

  // Takes a free node. The table must not be full.
  uint32_t alloc(TraceNode node, TraceKind kind, uint32_t previous) {
    while (hint_ < used_.size() && used_[hint_] == UINT64_MAX) ++hint_;
    if (hint_ == used_.size()) addBlock();
    const uint32_t index = hint_ * kBlockSize + std::countr_one(used_[hint_]);
    markUsed(index);

    nodes_[index] = node;
    if (narrow_) {
      narrowLinks_[index] = static_cast<uint16_t>(previous & kNarrowNone);
    } else {
      wideLinks_[index] = static_cast<uint32_t>(kind) << kKindShift | previous;
    }
    return index;
  }

  void grow();
  void widen();

  // Frees every node, and with `full` the memory that was taken for them later on. The capacity stays.
  void reset(bool full);

  void markAllFree();
  void markChain(uint32_t head);

  // Moves the frames of the nodes in use back, to 0 at most.
  void shiftFrames(uint16_t shift);
  uint16_t earliestFrame() const;

  const TraceNode& operator[](uint32_t index) const { return nodes_[index]; }

  uint32_t previous(uint32_t index) const {
    if (!narrow_) return wideLinks_[index] & kNone;
    return narrowLinks_[index] == kNarrowNone ? kNone : narrowLinks_[index];
  }

  TraceKind kind(uint32_t index) const {
    return narrow_ ? TraceKind::Word : static_cast<TraceKind>(wideLinks_[index] >> kKindShift);
  }

  uint32_t capacity() const { return capacity_; }
  uint32_t inUse() const { return inUse_; }
  bool isFull() const { return inUse_ == capacity_; }
  bool isNarrow() const { return narrow_; }

 private:
  static constexpr uint16_t kNarrowNone = 0x7FFF;
  static constexpr int kKindShift = 28;
  static constexpr uint32_t kBlockSize = 64;

  static uint64_t bitOf(uint32_t index) { return uint64_t{1} << index % kBlockSize; }
  bool isUsed(uint32_t index) const { return (used_[index / kBlockSize] & bitOf(index)) != 0; }

  void markUsed(uint32_t index) {
    used_[index / kBlockSize] |= bitOf(index);
    ++inUse_;
  }

  void addBlock();

  // The lowest free node is always taken, so these hold only as many blocks as have ever been needed at once.
  Vector<uint64_t> used_;  // A bit for each node.
  Vector<TraceNode> nodes_;
  Vector<uint16_t> narrowLinks_;
  Vector<uint32_t> wideLinks_;  // The kind above the previous node.
  uint32_t capacity_ = 0;
  uint32_t inUse_ = 0;
  uint32_t hint_ = 0;  // No block below it has a free node.
  bool narrow_ = false;
};

// A frame number after the clock has been put back.
constexpr uint16_t shiftedFrame(uint16_t frame, uint16_t shift) {
  return frame > shift ? static_cast<uint16_t>(frame - shift) : uint16_t{0};
}

}  // namespace vrn
