// The texts below are verbatim: what reads them matches them as they stand, so they are never corrected or reworded.
#include "search/remap/messages.h"

#include <cinttypes>

#include "core/base/console.h"

namespace vrn::remap_messages {
namespace {

constexpr Console kOut = Console::Out;

}  // namespace

// clang-format off
void inputMissing() { consoleWrite(kOut, "called getNewModel() with NULL pointer(s) (1)"); }
void outputMissing() { consoleWrite(kOut, "called getNewModel() with NULL pointer(s) (2)"); }
void twoNets() { consoleWrite(kOut, "called getNewModel() with two acoustic model inputs"); }
void netOutputMissing(bool cnn) { consolePrint(kOut, "called getNewModel() with NULL %s acoustic model output", cnn ? "cnn" : "dnn"); }
void netCopyNotImplemented() { consoleWrite(kOut, "ERROR: netC code not yet implemented\n"); }
void stateWithoutPhone(uint32_t state) { consolePrint(kOut, "ERROR in finding phoneme associated with state: %" PRIu32 "\n", state); }
void stateLeftOver(uint32_t state) { consolePrint(kOut, "INTERNAL ERROR: bug prevented correct mapping of models %" PRIu32 "\n", state); }
// clang-format on

void trace(const char* pattern, va_list arguments) { consolePrintV(kOut, pattern, arguments); }

}  // namespace vrn::remap_messages
