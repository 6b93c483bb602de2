/*
 * Rewrites a word by looking up each character's surroundings in hashed rule tables. The word,
 * with a boundary at both ends, becomes a string of class codes; for each code between the
 * boundaries, the groups are tried in order until one yields a usable output, whose symbols are
 * then turned into text. Since the tables come from a model, offsets, sizes and output strings are
 * checked before use, and a failed check moves on to the next group.
 */
#include "core/util/letter_map.h"

#include <algorithm>

#include "core/base/arithmetic.h"
#include "core/util/utf8.h"

namespace vrn {
namespace {

using Bytes = std::span<const uint8_t>;

// Stands at both ends of a word, so that rules can tell where those are.
constexpr char kWordBoundary = ' ';

constexpr size_t kNoClass = 0;

// Binary search that never tests index 0, because `middle` is at least 1; that leaves 0 free to
// mean no class. Among four entries, it looks at index 2, then at 1 or 3.
size_t classOf(const LetterMap& map, uint32_t codePoint) {
  size_t below = 0;
  size_t above = map.codePoints.size();
  while (above - below > 1) {
    const size_t middle = (below + above) / 2;
    if (map.codePoints[middle] == codePoint) return middle;
    (map.codePoints[middle] < codePoint ? below : above) = middle;
  }
  return kNoClass;
}

Vector<uint8_t> classCodes(const LetterMap& map, std::string_view text) {
  Vector<uint8_t> codes;
  for (size_t position = 0; position < text.size();) {
    const uint32_t codePoint = utf8_getNextChar(text, position);
    if (codePoint == kNoCharacter) {
      // Steps over one byte that starts no valid character and tries again at the next.
      ++position;
    } else if (const size_t code = classOf(map, codePoint); code != kNoClass) {
      // With a width of 2, class 0x0123 becomes the bytes 23 01. A character without a class adds
      // nothing, so its neighbours become adjacent for the rules.
      for (int i = 0; i < map.codeWidth; ++i) codes.push_back(static_cast<uint8_t>(shiftRight(code, 8 * i)));
    }
  }
  return codes;
}

uint32_t hashKey(Bytes key) {
  constexpr uint32_t kSeed = 179;
  constexpr uint32_t kMask = 0xFFFFFF;
  uint32_t hash = kSeed;
  // Adding 1 keeps a zero byte from wiping out the hash. The key {1, 2} gives 179 * 2 * 3 = 1074,
  // and so does {2, 1}; comparing keys in the slot tells them apart.
  for (const uint8_t byte : key) hash = hash * (byte + 1U) & kMask;
  return hash;
}

// The bytes that follow `key` in its slot.
std::optional<Bytes> findValue(const LetterRuleGroup& group, Bytes key) {
  const size_t slots = group.table.size() / group.slotSize;
  if (group.slotCount == 0 || group.slotCount > slots) return std::nullopt;

  const size_t home = hashKey(key) % group.slotCount;
  for (size_t probe = 0; probe < slots; ++probe) {
    // Probing wraps at the number of slots, not at the modulus. With a slotCount of 5 and 8 slots,
    // a key at home in 4 tries 4, 5, 6, 7, then 0.
    const Bytes slot = Bytes(group.table).subspan((home + probe) % slots * group.slotSize, group.slotSize);
    const Bytes slotKey = slot.first(key.size());
    if (std::ranges::equal(slotKey, key)) return slot.subspan(key.size());
    if (std::ranges::all_of(slotKey, [](uint8_t byte) { return byte == 0; })) break;
  }
  return std::nullopt;
}

std::optional<std::string_view> outputAt(std::string_view strings, Bytes value) {
  size_t offset = 0;
  for (const uint8_t byte : value) {
    offset = offset << 8 | byte;
    // Checked after each byte, so a long value cannot overflow the offset. The bytes 01 2C give
    // 300.
    if (offset >= strings.size()) return std::nullopt;
  }
  const size_t end = strings.find('\0', offset);
  if (end == std::string_view::npos) return std::nullopt;

  const std::string_view output = strings.substr(offset, end - offset);
  for (size_t position = 0; position < output.size();) {
    // One malformed character rejects the whole output, which lets appendOutput decode without
    // checking.
    if (utf8_getNextChar(output, position) == kNoCharacter) return std::nullopt;
  }
  return output;
}

void appendOutput(String& text, const LetterMap& map, std::string_view output) {
  for (size_t position = 0; position < output.size();) {
    const uint32_t symbol = utf8_getNextChar(output, position);
    if (symbol >= map.outputs.size()) continue;
    char bytes[kMaxUtf8Length];
    size_t length = 0;
    utf8_putChar(static_cast<uint32_t>(map.outputs[symbol]), bytes, length);
    text.append(bytes, length);
  }
}

}  // namespace

std::optional<std::string_view> letterMapFindRule(const LetterMap& map, Bytes codes, size_t position) {
  for (const LetterRuleGroup& group : map.groups) {
    const size_t before = size_t{group.leftContext} * map.codeWidth;
    const size_t after = size_t{group.rightContext} * map.codeWidth;
    // The window must lie within the codes, and the slot must have room for a key besides its
    // value; findValue divides by slotSize.
    if (position < before || position + after >= codes.size() || group.slotSize <= map.valueWidth) continue;

    const Bytes window = codes.subspan(position - before);
    const size_t keySize = group.slotSize - map.valueWidth;
    if (keySize > window.size()) continue;
    if (const auto value = findValue(group, window.first(keySize))) {
      if (const auto output = outputAt(map.strings, *value)) return output;
    }
  }
  return std::nullopt;
}

String letterMapApply(const LetterMap& map, std::string_view word) {
  const Vector<uint8_t> codes = classCodes(map, kWordBoundary + String(word) + kWordBoundary);
  String text;
  // Skips the first and last codes as the boundaries, so the map needs a class for the space. At
  // width 1, "ab" gives four codes, and positions 1 and 2 are looked up.
  for (size_t position = map.codeWidth; position + map.codeWidth < codes.size(); position += map.codeWidth) {
    if (const auto output = letterMapFindRule(map, codes, position)) appendOutput(text, map, *output);
  }
  return text;
}

}  // namespace vrn
