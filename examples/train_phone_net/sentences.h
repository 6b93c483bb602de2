// Random text for the voices to read. It means nothing, so that the net learns sounds and not which words are likely.
#pragma once

#include <string>
#include <vector>

#include "train_phone_net/random.h"

namespace vrn::examples {

class SentenceMaker {
 public:
  // Reads the system's word list, and throws if there is none.
  SentenceMaker();

  // Lower-case letters, blanks and punctuation.
  std::string make(Random& random) const;

 private:
  std::string_view drawWord(Random& random) const;

  std::vector<std::string> words_;
  std::vector<std::string> shortWords_;
  std::vector<std::string> rareSoundWords_;
};

}  // namespace vrn::examples
