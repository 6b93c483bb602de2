// The words that a recogniser knows, and how each is said.
#pragma once

#include <string>
#include <vector>

namespace vrn::examples {

struct Word {
  std::string text;
  std::vector<std::string> phones;  // As flite says it.
};

// The words of an ARPA model's unigrams (without the sentence marks and "<unk>") and of a word list (one or more a
// line, parted by blanks), each once, in that order. Throws when a file cannot be read, the model is refused, or a
// word is longer than a word list takes.
std::vector<std::string> wordsOf(const std::string& arpaPath, const std::string& listPath);

// How flite says each word, each said alone. Throws, naming the first, when a word has letters that flite cannot say.
std::vector<Word> pronounce(const std::vector<std::string>& words);

// One line for each way of saying each word, "WORD PHONE PHONE ...", with the ways of saying the sentence marks.
std::string lexiconText(const std::vector<Word>& words);

}  // namespace vrn::examples
