/*
 * Translates state numbers between two name sets by comparing names, and lists runs of consecutive
 * units.
 */
#include "nn/combine/state_index.h"

#include "core/base/maps.h"

namespace vrn {

Vector<uint16_t> namesMatchStates(const Names& from, size_t fromCount, const Names& to, size_t toCount) {
  HashMap<std::string_view, uint16_t> byName;
  // emplace keeps an entry that is already there, so of two states with the same name the lower
  // number wins.
  for (size_t state = 0; state < toCount; ++state) byName.emplace(namesStateName(to, state), state);

  Vector<uint16_t> matches;
  for (size_t state = 0; state < fromCount; ++state) {
    const auto match = byName.find(namesStateName(from, state));
    matches.push_back(match != byName.end() ? match->second : kNoState);
  }
  return matches;
}

std::optional<Vector<uint16_t>> namesKeptOutputs(const Names& oldNames, const Names& newNames) {
  Vector<uint16_t> outputs = namesMatchStates(newNames, newNames.stateCount, oldNames, oldNames.stateCount);
  if (std::ranges::count(outputs, kNoState) != 0) return std::nullopt;
  return outputs;
}

uint16_t namesFindStateName(uint16_t state, const Names& oldNames, const Names& newNames) {
  // The minimum turns kNoState into oldNames.stateCount, one past the last old state.
  return std::min(namesFindState(oldNames, namesStateName(newNames, state)).value_or(kNoState), oldNames.stateCount);
}

Vector<uint16_t> unitRun(size_t first, size_t count, size_t repeats) {
  Vector<uint16_t> units(count * repeats);
  // With first 5, count 3 and repeats 2 this gives 5, 6, 7, 5, 6, 7. A count of 0 leaves the list
  // empty, so the remainder is not taken.
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<uint16_t>(first + i % count);
  return units;
}

}  // namespace vrn
