// The way out when the library cannot go on: no memory, or a broken invariant of its own.
// Bad input never comes here; it gets a code and a text.
#pragma once

#include <cstdarg>

namespace vrn {

using FatalHook = void (*)(const char* format, va_list arguments);

// Calls the hook, prints "FATAL ERROR: " and the message through the console on standard error, and aborts.
[[noreturn, gnu::format(printf, 1, 2)]] void GS_Fatal(const char* format, ...);

// Replaces the hook, which may log or leave by its own means, on any thread. Null removes it.
void GS_SetFatalHook(FatalHook hook);

}  // namespace vrn
