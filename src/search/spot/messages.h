// The messages that the phrase-spot search prints, one function each.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrn::spot_messages {

void namesMissing(uint32_t storedCrc);
void namesMismatch(uint32_t storedCrc, uint32_t computedCrc);
void stateInNoPhone(int output);
void stateNotInPhone(int output, int phone);
void speakerScoreOfOldKind();
void rivalBonusAtEnd(int state, std::string_view word, int bonus);
void offsetOfInitialState(int state);
void normalizeNoWords();
void normalizeWordNotInMarkup(std::string_view word);
void normalizeWordNotInSegments(std::string_view word);
void normalizeOffsetChanges();
void normalizeOffsetUnknown();
void normalizeNoInitialState();
void wordMapWithoutSearch(const char* operation);
void wordMapWithoutMarkup(const char* operation);

}  // namespace vrn::spot_messages
