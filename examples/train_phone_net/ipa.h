// The phones that espeak-ng hears in a text, in any of its languages, as the nearest of the net's English phones.
#pragma once

#include <string>
#include <vector>

#include "train_phone_net/phone_set.h"

namespace vrn::examples {

// Reads espeak-ng's answer to "-q --ipa --sep=' '": a line for each clause, phones between single blanks and words
// between two. Clauses are parted by pauses. Sounds with no near English phone are left out, and a phone said twice in
// a row counts once.
std::vector<Phone> phonesOfIpa(std::string_view ipa);

// Asks espeak-ng with that voice. Throws if it fails.
std::vector<Phone> phonemise(std::string_view voice, const std::string& text);

}  // namespace vrn::examples
