// How flite says English text, read from its lexicon and letter-to-sound rules without synthesising any speech.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vrn::examples {

// The phones that `flite -voice slt -ps -t TEXT` prints, without its pauses: the text goes through the same analysis
// (numbers, abbreviations and punctuation read out, each word's part of speech, the rules that join words) and stops
// before any sound is made. None when flite says nothing. Several threads may call this at once.
std::vector<std::string> flitePhonesOf(std::string_view text);

}  // namespace vrn::examples
