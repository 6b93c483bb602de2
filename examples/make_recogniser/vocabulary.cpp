/*
 * Gathers a recogniser's vocabulary from an ARPA model and a word list, gets phones for it from
 * flite, and writes it out as lexicon text. The result of wordsOf goes to pronounce, whose Word
 * entries go to lexiconText; nothing is kept between these calls. One bad file or word throws, so
 * a caller never gets part of a vocabulary.
 */
#include "make_recogniser/vocabulary.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "core/util/lm_error.h"
#include "lm/words/word_list.h"
#include "phones/flite_phones.h"
#include "zarn/text/arpa_text.h"

namespace vrn::examples {
namespace {

using Texts = std::vector<std::string>;

Texts split(const std::string& text) {
  std::istringstream stream(text);
  // Splits at any white space, so a blank line gives no words and a carriage return at a line's
  // end is dropped. The empty braces make the end iterator.
  return {std::istream_iterator<std::string>(stream), {}};
}

std::ifstream open(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("Cannot read \"" + path + "\".");
  return file;
}

// canBeSaid refuses "<", so a mark that wordsOf let through would make pronounce throw.
bool isSentenceMark(std::string_view word) { return word == "<s>" || word == "</s>" || word == "<unk>"; }

// The words of a model's unigrams, as every reader of the model reads them.
class Unigrams final : public ArpaVisitor {
 public:
  explicit Unigrams(Texts& words) : words_(words) {}
  uint32_t begin(uint32_t) override { return kLmOk; }
  void ngram(const ArpaNgram& ngram) override {
    if (ngram.order == 1) words_.emplace_back(ngram.words[0]);
  }

 private:
  Texts& words_;
};

void addUnigrams(const std::string& path, Texts& words) {
  Unigrams unigrams(words);
  // No longer word can be said; the reader names the line of one.
  const ArpaRead read = readArpaFile(path.c_str(), unigrams, {.longestWord = kMaxListWordLength});
  if (read.code != kLmOk) {
    throw std::runtime_error("\"" + path + "\" is not an ARPA model: " + std::string(lmFailure(read.code).message()));
  }
}

// The words of a list, parted by blanks or lines.
void addListed(const std::string& path, Texts& words) {
  std::ifstream file = open(path);
  size_t number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    for (std::string& word : split(line)) {
      // Counts bytes, not characters: a letter that takes two bytes in UTF-8 counts twice. A word
      // of exactly the greatest length passes.
      if (word.size() > kMaxListWordLength) {
        throw std::runtime_error("\"" + path + "\", line " + std::to_string(number) + ": a word is longer than " +
                                 std::to_string(kMaxListWordLength) + " bytes.");
      }
      words.push_back(std::move(word));
    }
  }
}

bool canBeSaid(std::string_view word) {
  // Bytes from 0x80 up pass, which lets UTF-8 letters through to flite. "don't" passes, "e-mail"
  // fails at the hyphen. The unsigned parameter keeps such bytes in the range that isalnum
  // accepts.
  return std::ranges::all_of(word, [](unsigned char c) { return std::isalnum(c) || c == '\'' || c >= 0x80; });
}

std::string join(const Texts& texts) {
  std::string joined;
  for (const std::string& text : texts) joined.append(joined.empty() ? "" : " ").append(text);
  return joined;
}

}  // namespace

std::vector<std::string> wordsOf(const std::string& arpaPath, const std::string& listPath) {
  Texts all;
  if (!arpaPath.empty()) addUnigrams(arpaPath, all);
  if (!listPath.empty()) addListed(listPath, all);
  Texts words;
  std::unordered_set<std::string> seen;
  for (std::string& word : all) {
    // The set takes its copy before the word is moved from. Case counts: "Hello" and "hello" both
    // stay.
    if (!isSentenceMark(word) && seen.insert(word).second) words.push_back(std::move(word));
  }
  return words;
}

std::vector<Word> pronounce(const std::vector<std::string>& words) {
  // Checks the whole list before flite is asked for the first word.
  for (const std::string& word : words) {
    if (!canBeSaid(word)) throw std::runtime_error("Cannot pronounce \"" + word + "\". Spell it in English letters.");
  }
  std::vector<Word> result;
  result.reserve(words.size());
  for (const std::string& word : words) {
    Texts phones = flitePhonesOf(word);
    if (phones.empty()) throw std::runtime_error("flite cannot say \"" + word + "\".");
    result.push_back({word, std::move(phones)});
  }
  return result;
}

std::string lexiconText(const std::vector<Word>& words) {
  std::string text;
  // A sentence starts and ends in a pause, with up to three stretches of anything else between pauses.
  for (const char* mark : {"<s>", "</s>"}) {
    std::string pauses = ".pau";
    // Each line is written before the pauses grow: "<s> .pau", then "<s> .pau .any .pau", and so
    // on, four lines for each mark.
    for (int more = 0; more <= 3; ++more, pauses += " .any .pau") text.append(mark).append(" ").append(pauses) += '\n';
  }
  for (const Word& word : words) text.append(word.text).append(" ").append(join(word.phones)) += '\n';
  return text;
}

}  // namespace vrn::examples
