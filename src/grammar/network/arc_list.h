// The arcs on one side of a node of a grammar network: indices of other nodes, and the two markers.
#pragma once

#include <algorithm>

#include "core/base/memory.h"

namespace vrn {

inline constexpr uint32_t GRM_ENTRY = 0xFFFFFFFF;  // As a predecessor: a path can begin here.
inline constexpr uint32_t GRM_EXIT = 0xFFFFFFFE;   // As a successor: a path can end here.

constexpr bool isMarker(uint32_t arc) { return arc >= GRM_EXIT; }

using ArcList = Vector<uint32_t>;

// The order of a sorted list: the entry, the nodes ascending, the exit.
inline constexpr auto kArcOrder = [](uint32_t a, uint32_t b) { return a + 1 < b + 1; };

inline bool arcListHas(const ArcList& list, uint32_t arc) { return std::ranges::find(list, arc) != list.end(); }

inline void arcListAppendUnique(ArcList& list, uint32_t arc) {
  if (!arcListHas(list, arc)) list.push_back(arc);
}

inline void arcListSort(ArcList& list) { std::ranges::sort(list, kArcOrder); }

// Removes the arcs that match, each by moving the last one into its place.
void arcListSwapOutIf(ArcList& list, const auto& matches) {
  for (size_t i = 0; i < list.size();) {
    if (matches(list[i])) {
      list[i] = list.back();
      list.pop_back();
    } else {
      ++i;
    }
  }
}

// Shrinks each run of equal arcs to one.
inline void arcListDedup(ArcList& list) { list.erase(std::unique(list.begin(), list.end()), list.end()); }

// ---- For sorted lists.

inline void arcListInsertSorted(ArcList& list, uint32_t arc) {
  list.insert(std::ranges::upper_bound(list, arc, kArcOrder), arc);
}

inline void arcListInsertSortedUnique(ArcList& list, uint32_t arc) {
  const auto place = std::ranges::lower_bound(list, arc, kArcOrder);
  if (place == list.end() || *place != arc) list.insert(place, arc);
}

// False if the list does not hold the arc.
inline bool arcListRemoveSorted(ArcList& list, uint32_t arc) {
  const auto place = std::ranges::lower_bound(list, arc, kArcOrder);
  if (place == list.end() || *place != arc) return false;
  list.erase(place);
  return true;
}

}  // namespace vrn
