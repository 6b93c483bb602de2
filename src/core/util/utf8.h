// UTF-8, a character at a time. A call that fails leaves the position where it was.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vrn {

inline constexpr uint32_t kNoCharacter = 0xFFFFFFFF;

// The longest sequence that is written.
inline constexpr size_t kMaxUtf8Length = 4;

// The code point at `position`, which moves past it; kNoCharacter at the end or at bytes that form none. Models store
// plain numbers this way, so overlong forms, surrogates and the old five- and six-byte forms are decoded as they stand.
uint32_t utf8_getNextChar(std::string_view text, size_t& position);

// Writes a code point at `position`, which moves past it: 0, or -1 if it does not fit or needs more than 21 bits.
int utf8_putChar(uint32_t codePoint, std::span<char> buffer, size_t& position);

}  // namespace vrn
