// The lines of the layout that a bin prints of itself, one function each.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrn::layout_messages {

void binName(const char* name);
void storedElementCounts(uint32_t room, uint32_t count);
void storedElement(size_t index, const char* name, const char* type);
void storedConnectionCounts(uint32_t room, uint32_t count);
void storedConnection(size_t index, const char* from, const char* fromPort, const char* to, const char* toPort);
void liveElementCounts(size_t room, size_t count);
void liveElement(size_t slot, const char* name, const char* type);
void betweenBins();

}  // namespace vrn::layout_messages
