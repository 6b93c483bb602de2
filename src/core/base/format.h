// printf-style formatting and number parsing that give the same text in every locale.
// Text from outside the library is only ever an argument, never the format.
#pragma once

#include <cinttypes>
#include <cstdarg>

#include "core/base/memory.h"

namespace vrn {

[[nodiscard, gnu::format(printf, 1, 2)]] String format(const char* pattern, ...);
[[nodiscard, gnu::format(printf, 1, 0)]] String formatV(const char* pattern, va_list arguments);

// An argument may point into `text`.
[[gnu::format(printf, 2, 3)]] void appendFormat(String& text, const char* pattern, ...);

// Formats without allocating. The text is cut to fit and always terminated; returns its length before the cut.
[[gnu::format(printf, 2, 3)]] size_t formatInto(std::span<char> buffer, const char* pattern, ...);
[[gnu::format(printf, 2, 0)]] size_t formatIntoV(std::span<char> buffer, const char* pattern, va_list arguments);

inline constexpr size_t GS_SPFL = 256;

// formatInto for use inside an expression: returns the buffer.
[[gnu::format(printf, 2, 3)]] char* GS_Spf(char (&buffer)[GS_SPFL], const char* pattern, ...);

// strtod as the "C" locale has it. `end` may be null.
double parseDouble(const char* text, const char** end);

// The C library's text for the current `errno`. It stays valid until this thread's next call.
const char* GS_ErrnoText();

// Cuts the token at the cursor off at the first delimiter, and moves the cursor behind that, or to null after the last
// token. Adjacent delimiters give empty tokens, and a null cursor gives null.
char* strSplitNext(char*& cursor, const char* delimiters);

}  // namespace vrn
