// What the language-model tests compare against: plain n-gram counts, Zipfian text, and a sink for the trainers'
// traces.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/console.h"
#include "support/paths.h"

namespace vrn::test {

using NgramCounts = std::map<std::string, double>;

// Ten sentences over a dozen words, with the openings and endings that the trainers count.
inline const std::vector<std::string> kTenSentences = {"<s> the cat sat on the mat </s>",
                                                       "<s> the dog sat on the log </s>",
                                                       "<s> a cat saw the dog </s>",
                                                       "<s> the dog saw a cat </s>",
                                                       "<s> a dog sat </s>",
                                                       "<s> the cat ran </s>",
                                                       "<s> cat and dog ran on the mat </s>",
                                                       "<s> the mat </s>",
                                                       "<s> a log on the mat </s>",
                                                       "<s> the dog and the cat sat </s>"};

// Swallows what the tools print, for runs too long to keep it.
class QuietConsole final : public ConsoleSink {
 public:
  QuietConsole() : previous_(consoleSetSink(this)) {}
  ~QuietConsole() { consoleSetSink(previous_); }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
  void write(Console, std::string_view) override {}
  void flush(Console) override {}

 private:
  ConsoleSink* previous_;
};

inline std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

inline std::string joined(const std::vector<std::string>& words, size_t from, size_t count) {
  std::string text;
  for (size_t i = from; i < from + count; ++i) text += (i > from ? " " : "") + words[i];
  return text;
}

// Every n-gram of orders lo..hi within each sentence, after `before` and `after` words are put around it.
inline NgramCounts plainCounts(const std::vector<std::string>& sentences, size_t lo, size_t hi,
                               const std::vector<std::string>& before = {},
                               const std::vector<std::string>& after = {}) {
  NgramCounts counts;
  for (const std::string& sentence : sentences) {
    std::vector<std::string> words = before;
    for (const std::string& word : tokens(sentence)) words.push_back(word);
    words.insert(words.end(), after.begin(), after.end());
    for (size_t n = lo; n <= hi; ++n) {
      for (size_t s = 0; s + n <= words.size(); ++s) counts[joined(words, s, n)] += 1;
    }
  }
  return counts;
}

// Lines of "words<separator>count", with equal n-grams added up.
inline NgramCounts countLines(const std::string& text, char separator) {
  NgramCounts counts;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.rfind(separator);
    if (at == std::string::npos) continue;
    counts[line.substr(0, at)] += std::stod(line.substr(at + 1));
  }
  return counts;
}

// Sentences of 1 to 15 words over `vocabulary` words w0, w1, ..., whose frequencies fall as 1 / rank.
inline std::vector<std::string> zipfSentences(uint64_t words, uint32_t vocabulary, uint32_t seed = 1) {
  std::vector<double> cumulative(vocabulary);
  double sum = 0;
  for (uint32_t r = 0; r < vocabulary; ++r) cumulative[r] = sum += 1.0 / (r + 1);
  uint64_t state = seed;
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<std::string> sentences;
  uint64_t made = 0;
  while (made < words) {
    const auto length = std::min<uint64_t>(1 + static_cast<uint64_t>(next() * 15), words - made);
    std::string sentence;
    for (uint64_t i = 0; i < length; ++i) {
      const double u = next() * sum;
      const auto rank =
          static_cast<uint32_t>(std::lower_bound(cumulative.begin(), cumulative.end(), u) - cumulative.begin());
      sentence += (i ? " w" : "w") + std::to_string(std::min(rank, vocabulary - 1));
    }
    sentences.push_back(sentence);
    made += length;
  }
  return sentences;
}

// A training text of `words` Zipfian words in the file `name` of `dir`, a sentence a line between "<s>" and "</s>";
// answers its path.
inline std::string writeZipfText(const TempDir& dir, const std::string& name, uint64_t words, uint32_t vocabulary,
                                 uint32_t seed = 1) {
  std::string text;
  for (const std::string& sentence : zipfSentences(words, vocabulary, seed)) text += "<s> " + sentence + " </s>\n";
  writeFile(dir / name, text);
  return dir / name;
}

}  // namespace vrn::test
