// Text kept in place in a record, with a fixed capacity.
//
// Text that is too long is cut at the capacity, byte by byte, as snprintf cuts it; the rest is dropped, and the text
// is always terminated. Text from outside the library is only ever an argument, never the format.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <span>
#include <string_view>

#include "core/base/format.h"

namespace vrn {

template <size_t Size>
class FixedText {
  static_assert(Size > 0);

 public:
  static constexpr size_t kCapacity = Size - 1;  // Bytes before the terminator.

  FixedText() = default;
  // Implicit, as a string's are.
  FixedText(std::string_view text) { assign(text); }
  FixedText(const char* text) : FixedText(std::string_view(text)) {}

  const char* c_str() const { return text_; }
  std::string_view view() const { return text_; }
  bool empty() const { return text_[0] == '\0'; }

  void clear() { text_[0] = '\0'; }

  // `text` may lie in this one.
  void assign(std::string_view text) {
    const size_t length = std::min(text.size(), kCapacity);
    if (length != 0) std::memmove(text_, text.data(), length);
    text_[length] = '\0';
  }

  // Return the length before the cut. An argument must not point into this text.
  [[gnu::format(printf, 2, 3)]] size_t format(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    const size_t length = formatV(pattern, arguments);
    va_end(arguments);
    return length;
  }
  [[gnu::format(printf, 2, 0)]] size_t formatV(const char* pattern, va_list arguments) {
    return formatIntoV(text_, pattern, arguments);
  }

  // Formats behind the present text, and returns the length that the whole would have before the cut.
  [[gnu::format(printf, 2, 3)]] size_t appendFormat(const char* pattern, ...) {
    va_list arguments;
    va_start(arguments, pattern);
    const size_t length = appendFormatV(pattern, arguments);
    va_end(arguments);
    return length;
  }
  [[gnu::format(printf, 2, 0)]] size_t appendFormatV(const char* pattern, va_list arguments) {
    const size_t used = std::strlen(text_);
    return used + formatIntoV(std::span(text_).subspan(used), pattern, arguments);
  }

 private:
  char text_[Size] = {};
};

}  // namespace vrn
