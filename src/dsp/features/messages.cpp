// The texts below are verbatim: what reads them matches them as they stand, so they are never corrected or reworded.
#include "dsp/features/messages.h"

#include "core/base/console.h"

namespace vrn::feature_messages {
namespace {

constexpr Console kOut = Console::Out;

}  // namespace

// clang-format off
void frameSizeMismatch(size_t given, size_t expected) { consolePrint(kOut, "Error: input dimension of frame (%zu) != expected frame size (%zu)\n", given, expected); }
void noFrontEnd() { consoleWrite(kOut, "Error: featOb and featObC are both NULL\n"); }
void frontEndNotMade() { consoleWrite(kOut, "Error: featOb is NULL\n"); }
void noFrontEndOrDefinition() { consoleWrite(kOut, "Error: both featOb and featObC are NULL\n"); }
void noContextOrDefinition() { consoleWrite(kOut, "Error: both fcontextOb and fcontextObC are NULL\n"); }
void frameCountMismatch(size_t counted, size_t expected) { consolePrint(kOut, "Internal error in feature computation: %zu != %zu\n", counted, expected); }
void snrFeatureUnknown() { consoleWrite(kOut, "Error: SNR update filters has unknown feature type\n"); }
// clang-format on

}  // namespace vrn::feature_messages
