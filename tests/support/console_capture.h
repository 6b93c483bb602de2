// Collects what the library prints while it lives, instead of letting it reach the standard streams.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "core/base/console.h"

namespace vrn::test {

class ConsoleCapture final : public ConsoleSink {
 public:
  ConsoleCapture() : previous_(consoleSetSink(this)) {}
  ~ConsoleCapture() { consoleSetSink(previous_); }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Training threads print as they go, so the texts are guarded until the caller reads them.
  void write(Console channel, std::string_view text) override {
    const std::scoped_lock lock(mutex_);
    (channel == Console::Out ? out : err) += text;
  }
  void flush(Console channel) override { ++(channel == Console::Out ? outFlushes : errFlushes); }

  // Empties both texts.
  void clear() {
    out.clear();
    err.clear();
  }

  std::string out;
  std::string err;
  int outFlushes = 0;
  int errFlushes = 0;

 private:
  ConsoleSink* previous_;
  std::mutex mutex_;
};

}  // namespace vrn::test
