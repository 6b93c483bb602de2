#include "core/base/console.h"

#include <atomic>
#include <cstdio>

#include "core/base/format.h"

namespace vrn {
namespace {

class StandardStreams final : public ConsoleSink {
 public:
  void write(Console channel, std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), file(channel));
  }
  void flush(Console channel) override { std::fflush(file(channel)); }

 private:
  static std::FILE* file(Console channel) { return channel == Console::Err ? stderr : stdout; }
};

StandardStreams standardStreams;  // Holds nothing, and so allocates nothing.
std::atomic<ConsoleSink*> installed{nullptr};

ConsoleSink& sink() {
  ConsoleSink* current = installed.load(std::memory_order_acquire);
  return current ? *current : standardStreams;
}

}  // namespace

void consolePrintV(Console channel, const char* pattern, va_list arguments) {
  char shortText[GS_SPFL];
  va_list firstTry;
  va_copy(firstTry, arguments);
  const size_t length = formatIntoV(shortText, pattern, firstTry);
  va_end(firstTry);
  if (length < sizeof shortText) {
    sink().write(channel, {shortText, length});
    return;
  }
  const String text = formatV(pattern, arguments);
  sink().write(channel, text);
}

void consolePrint(Console channel, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  consolePrintV(channel, pattern, arguments);
  va_end(arguments);
}

void printOut(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  consolePrintV(Console::Out, pattern, arguments);
  va_end(arguments);
}

void consoleWrite(Console channel, std::string_view text) { sink().write(channel, text); }

void consoleFlush(Console channel) { sink().flush(channel); }

ConsoleSink* consoleSetSink(ConsoleSink* sink) { return installed.exchange(sink, std::memory_order_acq_rel); }

}  // namespace vrn
