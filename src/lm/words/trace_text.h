// Trace lines of fixed texts and unsigned numbers, put together without a format pass: the trainers print several
// for every n-gram they make, and formatting them would take longer than the counting.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/base/console.h"

namespace vrn {

class TraceText {
 public:
  TraceText() = default;
  ~TraceText() { print(); }
  TraceText(const TraceText&) = delete;
  TraceText& operator=(const TraceText&) = delete;

  TraceText& operator<<(std::string_view text) {
    if (length_ + text.size() > sizeof buffer_) print();
    if (text.size() > sizeof buffer_) {
      consoleWrite(Console::Out, text);
      return *this;
    }
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    return *this;
  }

  TraceText& operator<<(uint32_t value) {
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return *this << std::string_view(digits, static_cast<size_t>(end - digits));
  }

  // Hands what was put together to standard output.
  void print() {
    if (length_ > 0) consoleWrite(Console::Out, {buffer_, length_});
    length_ = 0;
  }

 private:
  char buffer_[256];
  size_t length_ = 0;
};

}  // namespace vrn
