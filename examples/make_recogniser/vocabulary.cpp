#include "make_recogniser/vocabulary.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <future>
#include <iterator>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "phones/process.h"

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

// flite, asked for many words at once: a full stop after each makes it pause between them.
std::vector<Texts> askFlite(std::span<const std::string> words) {
  std::string text;
  for (const std::string& word : words) text.append(word).append(". ");
  // The default voice has no "ah", and would answer with "aa" in its place.
  const Texts phones = split(runProgram({"flite", "-voice", "slt", "-ps", "-t", text, "-o", "none"}));
  std::vector<Texts> said(1);
  for (const std::string& phone : phones) {
    if (phone != "pau") {
      said.back().push_back(phone);
    } else if (!said.back().empty()) {
      said.emplace_back();
    }
  }
  if (said.back().empty()) said.pop_back();
  return said;
}

std::vector<Texts> sayAll(std::span<const std::string> words) {
  std::vector<Texts> said = askFlite(words);
  if (said.size() == words.size()) return said;
  // flite ran two words together or left one out: ask for each alone.
  said.clear();
  for (const std::string& word : words) {
    Texts& phones = said.emplace_back();
    for (const Texts& part : askFlite({&word, 1})) phones.insert(phones.end(), part.begin(), part.end());
  }
  return said;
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
  constexpr size_t kBatch = 200;
  const size_t workers = std::max(1U, std::thread::hardware_concurrency());
  std::vector<std::future<std::vector<Texts>>> batches;
  std::vector<Texts> said;
  for (size_t first = 0; first < words.size(); first += kBatch) {
    if (batches.size() == workers) {
      for (Texts& phones : batches.front().get()) said.push_back(std::move(phones));
      batches.erase(batches.begin());
    }
    const std::span<const std::string> batch(words.data() + first, std::min(kBatch, words.size() - first));
    batches.push_back(std::async(std::launch::async, sayAll, batch));
  }
  for (auto& batch : batches) {
    for (Texts& phones : batch.get()) said.push_back(std::move(phones));
  }
  std::vector<Word> result;
  for (size_t i = 0; i < words.size(); ++i) {
    if (said[i].empty()) throw std::runtime_error("flite cannot say \"" + words[i] + "\".");
    result.push_back({words[i], std::move(said[i])});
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
