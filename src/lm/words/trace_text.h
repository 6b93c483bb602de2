// Trace lines of fixed texts and unsigned numbers, put together without a format pass: the trainers print several
// for every n-gram they make, and formatting them would take longer than the counting.
//
// The trace lines are printed only while tracing is on, which it is until a program turns it off; when it is off,
// none is put together either.
#pragma once

#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/base/console.h"

namespace vrn {

namespace trace_detail {
inline std::atomic<bool> tracing{true};
}  // namespace trace_detail

// Whether the language-model tools print the trace lines of their work.
inline bool lmTracing() { return trace_detail::tracing.load(std::memory_order_relaxed); }
inline void setLmTracing(bool on) { trace_detail::tracing.store(on, std::memory_order_relaxed); }

// printOut of a trace line, while tracing is on.
[[gnu::format(printf, 1, 2)]] inline void tracePrint(const char* pattern, ...) {
  if (!lmTracing()) return;
  va_list arguments;
  va_start(arguments, pattern);
  consolePrintV(Console::Out, pattern, arguments);
  va_end(arguments);
}

class TraceText {
 public:
  TraceText() = default;
  ~TraceText() { print(); }
  TraceText(const TraceText&) = delete;
  TraceText& operator=(const TraceText&) = delete;

  TraceText& operator<<(std::string_view text) {
    if (!on_) return *this;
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
    if (!on_) return *this;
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
  bool on_ = lmTracing();
  char buffer_[256];
  size_t length_ = 0;
};

}  // namespace vrn
