// The messages that remapping a search prints, one function each.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace vrn::remap_messages {

void inputMissing();
void outputMissing();
void twoNets();
void netOutputMissing(bool cnn);
void netCopyNotImplemented();
void stateWithoutPhone(uint32_t state);
void stateLeftOver(uint32_t state);

// A line of the trace that a verbose remapping prints.
[[gnu::format(printf, 1, 0)]] void trace(const char* pattern, va_list arguments);

}  // namespace vrn::remap_messages
