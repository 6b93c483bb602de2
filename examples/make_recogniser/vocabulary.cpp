#include "make_recogniser/vocabulary.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

#include "phones/flite_phones.h"

namespace vrn::examples {
namespace {

using Texts = std::vector<std::string>;

Texts split(const std::string& text) {
  std::istringstream stream(text);
  return {std::istream_iterator<std::string>(stream), {}};
}

std::ifstream open(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("Cannot read \"" + path + "\".");
  return file;
}

bool isSentenceMark(std::string_view word) { return word == "<s>" || word == "</s>" || word == "<unk>"; }

// The unigram section of an ARPA model: "LOG10-PROBABILITY WORD [BACK-OFF]" a line.
void addUnigrams(const std::string& path, Texts& words) {
  std::ifstream file = open(path);
  bool inUnigrams = false;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.starts_with('\\')) {
      inUnigrams = line == "\\1-grams:";
      continue;
    }
    const Texts fields = split(line);
    if (inUnigrams && fields.size() >= 2) words.push_back(fields[1]);
  }
}

bool canBeSaid(std::string_view word) {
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
  if (!listPath.empty()) {
    std::ifstream file = open(listPath);
    all.insert(all.end(), std::istream_iterator<std::string>(file), {});
  }
  Texts words;
  std::unordered_set<std::string> seen;
  for (std::string& word : all) {
    if (!isSentenceMark(word) && seen.insert(word).second) words.push_back(std::move(word));
  }
  return words;
}

std::vector<Word> pronounce(const std::vector<std::string>& words) {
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
    for (int more = 0; more <= 3; ++more, pauses += " .any .pau") text.append(mark).append(" ").append(pauses) += '\n';
  }
  for (const Word& word : words) text.append(word.text).append(" ").append(join(word.phones)) += '\n';
  return text;
}

}  // namespace vrn::examples
