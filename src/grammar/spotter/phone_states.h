// How the states of an acoustic model make up its phones, and how they share a phone's time.
#pragma once

#include "grammar/network/graph.h"
#include "speech/names.h"

namespace vrn {

// One for each net.
using NameSets = std::span<const Names* const>;

// Null if the net has none.
inline const Names* namesOfNet(NameSets names, size_t net) { return net < names.size() ? names[net] : nullptr; }

// Frame lengths for the expansion are in 1/32 ms.
inline constexpr uint32_t kFrameUnitsPerMs = 32;

// The length of a phone's table, or else the parts that it has.
uint32_t expandedStateCount(const Triphone& phone);

// Where a phone's table has the state for a position between two neighbours, if it reaches that far.
std::optional<size_t> contextStateIndex(const Names& names, const Triphone& phone, uint32_t position, uint32_t left,
                                        uint32_t right);

// What each state of a name set is to the phones that use it.
class StateRoles {
 public:
  explicit StateRoles(const Names& names);

  // Within the first phone that has the state; 0 if none does. An end part counts as position 1 at most.
  uint32_t graphStatePosition(uint32_t state) const { return state < roles_.size() ? roles_[state].position : 0; }

  // Whether some phone has it between its first and its last state.
  bool isSkippable(uint32_t state) const { return state < roles_.size() && roles_[state].skippable; }

 private:
  struct Role {
    uint16_t position = 0;
    bool skippable = false;
    const Triphone* seenIn = nullptr;
  };

  void note(const Triphone& phone, uint16_t state, size_t position, bool inner);

  Vector<Role> roles_;
};

// By net. One without a name set has no states.
Vector<StateRoles> stateRolesOf(NameSets names);

// Milliseconds.
struct DurationRange {
  uint16_t minDur;
  uint16_t maxDur;
};

// The share of a phone's durations that falls to one of its states. A long pause stretches only in the middle.
DurationRange graphSplitStateDurations(const NodeAttributes& phone, bool isPause, uint32_t position,
                                       uint32_t stateCount, uint32_t frameLength);

// The same for the two states of a phone that is a whole phrase, of which the second gets the odd frame.
DurationRange halveDurations(const NodeAttributes& phone, bool secondHalf, uint32_t frameLength);

}  // namespace vrn
