#include "core/util/utf8.h"

#include <bit>

namespace vrn {
namespace {

// A lead byte starts with as many one bits as its sequence has bytes. Each byte after it is 10xxxxxx.
constexpr size_t kLongestDecoded = 6;
constexpr uint8_t kTrailMark = 0x80;
constexpr uint8_t kTrailMask = 0x3F;
constexpr int kTrailBits = 6;

// The first code point that does not fit a sequence of 1, 2, 3 and 4 bytes.
constexpr uint32_t kLimits[kMaxUtf8Length] = {0x80, 0x800, 0x10000, 0x200000};
constexpr uint8_t kLeadMarks[kMaxUtf8Length] = {0x00, 0xC0, 0xE0, 0xF0};

}  // namespace

uint32_t utf8_getNextChar(std::string_view text, size_t& position) {
  if (position >= text.size()) return kNoCharacter;
  const auto lead = static_cast<uint8_t>(text[position]);
  const size_t length = std::countl_one(lead);
  if (length == 0) {
    ++position;
    return lead;
  }
  if (length == 1 || length > kLongestDecoded || length > text.size() - position) return kNoCharacter;

  uint32_t codePoint = lead & (UINT8_MAX >> length);
  for (const char character : text.substr(position + 1, length - 1)) {
    const auto trail = static_cast<uint8_t>(character);
    if ((trail & ~kTrailMask) != kTrailMark) return kNoCharacter;
    codePoint = codePoint << kTrailBits | (trail & kTrailMask);
  }
  position += length;
  return codePoint;
}

int utf8_putChar(uint32_t codePoint, std::span<char> buffer, size_t& position) {
  size_t trails = 0;
  while (trails < kMaxUtf8Length && codePoint >= kLimits[trails]) ++trails;
  if (trails == kMaxUtf8Length || position >= buffer.size() || trails >= buffer.size() - position) return -1;

  for (size_t i = trails; i > 0; --i, codePoint >>= kTrailBits) {
    buffer[position + i] = static_cast<char>(kTrailMark | (codePoint & kTrailMask));
  }
  buffer[position] = static_cast<char>(kLeadMarks[trails] | codePoint);
  position += trails + 1;
  return 0;
}

}  // namespace vrn
