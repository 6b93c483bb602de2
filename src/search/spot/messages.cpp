// The texts below are verbatim: tools and people that read the search's output match them as they stand, spelling
// and punctuation included, so they are never corrected or reworded.
#include "search/spot/messages.h"

#include <cinttypes>

#include "core/base/arithmetic.h"
#include "core/base/console.h"

namespace vrn::spot_messages {
namespace {

constexpr Console kOut = Console::Out;

int lengthOf(std::string_view text) { return saturate32(text.size()); }

}  // namespace

// clang-format off
void namesMissing(uint32_t storedCrc) { consolePrint(kOut, "CRC = %" PRIu32 " but names = NULL\nCRC mismatch!\n", storedCrc); }
void namesMismatch(uint32_t storedCrc, uint32_t computedCrc) { consolePrint(kOut, "%" PRIu32 " != %" PRIu32 "\nCRC mismatch!\n", storedCrc, computedCrc); }
void stateInNoPhone(int output) { consolePrint(kOut, "ERROR: can't find phoneme associated with model %d\n", output); }
void stateNotInPhone(int output, int phone) { consolePrint(kOut, "ERROR: can't find model %d in phoneme %d\n", output, phone); }
void speakerScoreOfOldKind() { consolePrint(kOut, "ERROR: nnsv SV not implemented for this block of legacy code\n"); }
void rivalBonusAtEnd(int state, std::string_view word, int bonus) { consolePrint(kOut, "ERROR: CLEVER %d %.*s = %d\n", state, lengthOf(word), word.data(), bonus); }
void offsetOfInitialState(int state) { consolePrint(kOut, "garbage = %d, sIdx = %d\n", 0, state); }
void normalizeNoWords() { consolePrint(kOut, "Error: normalizeScores() has no word stamp\n"); }
void normalizeWordNotInMarkup(std::string_view word) { consolePrint(kOut, "Error in normalizeScores(): can't find word %.*s in markup\n", lengthOf(word), word.data()); }
void normalizeWordNotInSegments(std::string_view word) { consolePrint(kOut, "Error in normalizeScores(): can't find word %.*s in segments\n", lengthOf(word), word.data()); }
void normalizeOffsetChanges() { consolePrint(kOut, "Error in normalizeScores(): garbage value changes within word\n"); }
void normalizeOffsetUnknown() { consolePrint(kOut, "Error in normalizeScores(): can't determine garbage value\n"); }
void normalizeNoInitialState() { consolePrint(kOut, "Error in normalizeScores(): can't find word-initial state\n"); }
void wordMapWithoutSearch(const char* operation) { consolePrint(kOut, "Error in %s : search is NULL\n", operation); }
void wordMapWithoutMarkup(const char* operation) { consolePrint(kOut, "Error in %s : search has no word markup", operation); }
// clang-format on

}  // namespace vrn::spot_messages
