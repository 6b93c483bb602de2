#include "core/base/fatal.h"

#include <atomic>
#include <cstdlib>

#include "core/base/console.h"

namespace vrn {
namespace {

constinit std::atomic<FatalHook> fatalHook{nullptr};

}  // namespace

void GS_Fatal(const char* format, ...) {
  va_list arguments;
  if (const FatalHook hook = fatalHook.load()) {
    va_start(arguments, format);
    hook(format, arguments);
    va_end(arguments);
  }
  va_start(arguments, format);
  consoleWrite(Console::Err, "FATAL ERROR: ");
  consolePrintV(Console::Err, format, arguments);
  consoleWrite(Console::Err, "\n");
  va_end(arguments);
  std::abort();
}

void GS_SetFatalHook(FatalHook hook) { fatalHook.store(hook); }

}  // namespace vrn
