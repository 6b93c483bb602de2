// Chooses the tuning values of phrases by how many vowels they have.
//
// A grammar asks for this by giving every word a prior that is 5 above a multiple of 20 and a negative garbage value.
// The words with the same garbage value form a group, and are tuned alike.
#pragma once

#include "grammar/spotter/phone_states.h"

namespace vrn {

struct VowelParams {
  int16_t vowels;
  int16_t variant;  // 0 is the default for its number of vowels.
  int16_t prior;    // These three go to the nodes.
  int16_t garbage;
  int16_t durW;
  int16_t perHour;  // The selector weighs these two against each other.
  int16_t hundredths;
};

// By rising number of vowels, and then by rising perHour.
std::span<const VowelParams> vowelParamTable();
std::span<const std::string_view> vowelPhoneList();

constexpr bool isPriorStep5(int16_t prior) {
  constexpr int kStep = 20;
  constexpr int kOffset = 5;
  return (prior - kOffset) % kStep == 0;
}

// A digit at the end of the phone's name is taken for a stress mark, and ignored.
bool isVowelPhone(const grammarGraph& graph, NameSets names, uint32_t node);

// Sets prior, garbage and durW in a network of phones, unless one of them does not ask for it. Selector 0 takes the
// default rows; a greater one takes rows with a lower perHour. Paths through a cycle are not counted.
void graphVowelStats(grammarGraph& graph, NameSets names, uint16_t selector);

}  // namespace vrn
