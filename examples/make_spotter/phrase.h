// From the text of an English phrase to the ways in which it is said.
#pragma once

#include <string>

namespace vrn::examples {

struct Phrase {
  std::string text;           // Its words, with single blanks between them.
  std::string pronunciation;  // A grammar expression that starts with a plain phone, as "n eh k s [t] [.pau] s ao ng".
  std::string phones;         // When it is said in full, each with a blank after it.
  size_t phoneCount = 0;      // Of those.
};

// As flite says it, with its dictionary and its rules for the words that are not in it. Throws for a text that it
// cannot say.
Phrase pronounce(const std::string& text);

}  // namespace vrn::examples
