// The back-trace node table of the phrase-spot search. A node records that a path left a word, a phone or a state, and
// links to the node before it; the paths of all states share their common past.
//
// Nodes are reclaimed by marking: markAllFree, then markChain for every path that is still alive.
#pragma once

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
  uint32_t alloc(TraceNode node, TraceKind kind, uint32_t previous);

  void grow();
  void widen();

  // Frees every node, and with `full` their memory too. The capacity stays.
  void reset(bool full);

  void markAllFree();
  void markChain(uint32_t head);

  // Moves the frames of the nodes in use back, to 0 at most.
  void shiftFrames(uint16_t shift);
  uint16_t earliestFrame() const;

  const TraceNode& operator[](uint32_t index) const { return slots_[index].node; }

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

  struct Slot {
    TraceNode node;
    uint16_t epoch;  // The node is in use while this equals the table's, so that one increment frees them all.
  };

  void reserve();

  Vector<Slot> slots_;  // As many as have ever been in use at once.
  Vector<uint16_t> narrowLinks_;
  Vector<uint32_t> wideLinks_;  // The kind above the previous node.
  uint32_t capacity_ = 0;
  uint32_t inUse_ = 0;
  uint32_t hint_ = 0;  // No node below it is free.
  uint16_t epoch_ = 1;
  bool narrow_ = false;
};

// A frame number after the clock has been put back.
constexpr uint16_t shiftedFrame(uint16_t frame, uint16_t shift) {
  return frame > shift ? static_cast<uint16_t>(frame - shift) : uint16_t{0};
}

}  // namespace vrn
