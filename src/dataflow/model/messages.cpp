// The texts below are verbatim: what reads a printed layout matches them as they stand, so they are never corrected or
// reworded.
#include "dataflow/model/messages.h"

#include <cinttypes>

#include "core/base/console.h"

namespace vrn::layout_messages {
namespace {

constexpr Console kOut = Console::Out;

}  // namespace

// clang-format off
void binName(const char* name) { consolePrint(kOut, "%s:\n", name); }
void storedElementCounts(uint32_t room, uint32_t count) { consolePrint(kOut, "  CF elemSize = %" PRIu32 "\n  CF elemCount = %" PRIu32 "\n", room, count); }
void storedElement(size_t index, const char* name, const char* type) { consolePrint(kOut, "    elem[%zu] = %-40s type: %s\n", index, name, type); }
void storedConnectionCounts(uint32_t room, uint32_t count) { consolePrint(kOut, "  CF connSize = %" PRIu32 "\n  CF connCount = %" PRIu32 "\n", room, count); }
void storedConnection(size_t index, const char* from, const char* fromPort, const char* to, const char* toPort) { consolePrint(kOut, "    conn[%zu] = %s/%s -> %s/%s\n", index, from, fromPort, to, toPort); }
void liveElementCounts(size_t room, size_t count) { consolePrint(kOut, "  RT elemSize = %zu\n  RT elemCount = %zu\n", room, count); }
void liveElement(size_t slot, const char* name, const char* type) { consolePrint(kOut, "    elem[%zu] = %-40s id:%s\n", slot, name, type); }
void betweenBins() { consoleWrite(kOut, "\n"); }
// clang-format on

}  // namespace vrn::layout_messages
