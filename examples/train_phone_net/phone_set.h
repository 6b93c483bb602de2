// The phones of American English, under flite's names, and the outputs of the net that stand for them.
//
// A phone has three states. The first and the last are told apart by the kind of phone next to them, so that a word
// with one wrong sound is wrong in five states and not in three.
#pragma once

#include <array>

#include "speech/names.h"

namespace vrn::examples {

using Phone = uint8_t;
inline constexpr Phone kPause = 0;
inline constexpr uint16_t kPauseState = 0;

// The pause is "pau". Throws for an unknown name.
Phone phoneNamed(std::string_view name);

size_t stateCount();

// Of a phone other than the pause.
std::array<uint16_t, 3> statesOf(Phone before, Phone phone, Phone after);

// The state for the same part of the same phone, if its neighbour is unknown, as at the ends of a phrase.
uint16_t withAnyNeighbour(uint16_t state);

// Says all this to the grammar compiler, and how long each phone may last.
RecordPtr<Names> makeNameSet();

}  // namespace vrn::examples
