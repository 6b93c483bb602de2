// The one way by which the library's tools print text for people: diagnostics and progress on standard output and
// standard error.
//
// Text goes to a sink, which is the process's standard streams unless a caller has installed its own (a test that
// reads what was printed, a program that logs). Printing is not synchronised: one thread prints at a time.
#pragma once

#include <cstdarg>
#include <string_view>

namespace vrn {

enum class Console { Out, Err };

// Receives every text printed, and the flush requests. A sink may be installed and removed on any thread between
// prints.
class ConsoleSink {
 public:
  virtual void write(Console channel, std::string_view text) = 0;
  virtual void flush(Console channel) = 0;

 protected:
  ~ConsoleSink() = default;
};

[[gnu::format(printf, 2, 3)]] void consolePrint(Console channel, const char* pattern, ...);
[[gnu::format(printf, 2, 0)]] void consolePrintV(Console channel, const char* pattern, va_list arguments);
void consoleWrite(Console channel, std::string_view text);
void consoleFlush(Console channel);

// Shorthands for standard output, where the tools print most.
[[gnu::format(printf, 1, 2)]] void printOut(const char* pattern, ...);
inline void flushOut() { consoleFlush(Console::Out); }

// Installs a sink, held by pointer, and returns the one it replaces. Null restores the standard streams.
ConsoleSink* consoleSetSink(ConsoleSink* sink);

}  // namespace vrn
