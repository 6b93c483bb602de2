/*
 * Checks a stored letter map in full, then copies its arrays into a LetterMap, so a damaged record
 * yields nothing rather than a half-filled map.
 */
#include "grammar/text/stored_letter_map.h"

#include <algorithm>

#include "core/container/record.h"

namespace vrn {
namespace {

constexpr uint8_t kMaxWidth = 4;  // Bytes of a class code or an output offset.

bool isSound(const ortNormC& stored) {
  const auto widthIsSound = [](uint8_t width) { return width >= 1 && width <= kMaxWidth; };
  // These checks come first because the views taken below rely on each pointer and count agreeing.
  if (!widthIsSound(stored.codeWidth) || !widthIsSound(stored.valueWidth) ||
      !isWhole(stored.codePoints, stored.codePointCount) || !isWhole(stored.outputs, stored.outputCount) ||
      !isWhole(stored.strings, stored.stringsLength) || !isWhole(stored.groups, stored.groupCount)) {
    return false;
  }
  const auto codePoints = arrayOf(stored.codePoints, stored.codePointCount);
  // Code points must rise strictly: 97, 98, 98 is refused because 98 >= 98, while an empty or
  // one-element list passes.
  if (std::ranges::adjacent_find(codePoints, std::greater_equal{}) != codePoints.end()) return false;
  return std::ranges::all_of(arrayOf(stored.groups, stored.groupCount),
                             [](const ortNormGroupC& group) { return isWhole(group.table, group.tableSize); });
}

}  // namespace

std::optional<LetterMap> letterMapFromStored(const ortNormC& stored) {
  if (!isSound(stored)) return std::nullopt;
  LetterMap map;
  map.codeWidth = stored.codeWidth;
  map.valueWidth = stored.valueWidth;
  const auto codePoints = arrayOf(stored.codePoints, stored.codePointCount);
  const auto outputs = arrayOf(stored.outputs, stored.outputCount);
  map.codePoints.assign(codePoints.begin(), codePoints.end());
  map.outputs.assign(outputs.begin(), outputs.end());
  // A null pointer gives way to an empty literal, which is only right with a length of 0; a larger
  // one would read past the literal.
  map.strings.assign(stored.strings ? stored.strings : "", stored.stringsLength);
  for (const ortNormGroupC& group : arrayOf(stored.groups, stored.groupCount)) {
    const auto table = arrayOf(group.table, group.tableSize);
    // Groups keep their stored order, and each gets its own copy of its table bytes.
    map.groups.push_back({group.leftContext, group.rightContext, group.slotSize, group.slotCount,
                          Vector<uint8_t>(table.begin(), table.end())});
  }
  return map;
}

}  // namespace vrn
