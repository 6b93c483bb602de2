// make-recogniser as a user runs it, over words of the system's dictionary, in CPU time of the program.
//
// `word_loop` builds the words in any order for 1,000 to 20,000 words: `us_per_word_N` is the time of a build of N
// words over N, and `vs_1000_words` that of 20,000 over that of 1,000, which stays near 1 while the build grows no
// faster than the words. `trigram` builds a back-off trigram of 5,000 words, one bigram a word and a trigram for every
// second bigram, searched each way: `s_hclg`, `s_lazy` and `s_otf` are the times of the builds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/paths.h"

namespace vrn::test {
namespace {

constexpr const char* kDictionary = "/usr/share/dict/american-english";
constexpr size_t kMostWords = 20'000;
constexpr size_t kTrigramWords = 5'000;

// Words of plain small letters, spread over the whole dictionary.
std::vector<std::string> dictionaryWords() {
  std::ifstream file(kDictionary);
  std::vector<std::string> all;
  for (std::string word; std::getline(file, word);) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) {
      all.push_back(word);
    }
  }
  if (all.size() < kMostWords) throw std::runtime_error(std::string("Too few words in ") + kDictionary);
  std::vector<std::string> words;
  for (size_t i = 0; i < kMostWords; ++i) words.push_back(all[i * all.size() / kMostWords]);
  // In an order of their own, so that the first thousand are as varied as all of them.
  std::shuffle(words.begin(), words.end(), std::mt19937(3));
  return words;
}

// CPU seconds of the programs that this one has run and waited for.
double childSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double secondsToMake(const TempDir& dir, const std::string& arguments) {
  const double before = childSeconds();
  const CommandResult made = runCommand(buildPath("bin/make-recogniser") + " -o " + dir / "model.task " + arguments);
  if (made.exitCode != 0) throw std::runtime_error("make-recogniser " + arguments + ": " + made.err);
  return childSeconds() - before;
}

void wordLoop(benchmark::State& state) {
  const TempDir dir;
  const std::vector<std::string> words = dictionaryWords();
  double perWordAtFewest = 0;
  double perWordAtMost = 0;
  for (auto _ : state) {
    for (const size_t count : {1'000, 2'000, 5'000, 10'000, 20'000}) {
      std::ofstream(dir / "words") << [&] {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += words[i] + "\n";
        return text;
      }();
      const double perWord = secondsToMake(dir, "-w " + dir / "words") / static_cast<double>(count);
      state.counters["us_per_word_" + std::to_string(count)] = 1e6 * perWord;
      if (count == 1'000) perWordAtFewest = perWord;
      perWordAtMost = perWord;
    }
  }
  state.counters["vs_1000_words"] = perWordAtMost / perWordAtFewest;
}

// Log-10 probabilities and back-off weights from a fixed draw, each n-gram's history among those already written.
std::string trigramText(const std::vector<std::string>& words) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> cost(0.1, 2.0);
  const auto pick = [&] { return words[random() % words.size()]; };
  std::set<std::pair<std::string, std::string>> bigrams;
  for (const std::string& word : words) bigrams.emplace(word, pick());
  std::set<std::vector<std::string>> trigrams;
  size_t i = 0;
  for (const auto& [first, second] : bigrams) {
    if (i++ % 2 == 0) trigrams.insert({first, second, pick()});
  }
  std::string text = "\\data\\\nngram 1=" + std::to_string(words.size() + 2) +
                     "\nngram 2=" + std::to_string(bigrams.size()) + "\nngram 3=" + std::to_string(trigrams.size()) +
                     "\n\n\\1-grams:\n-99\t<s>\t-0.5\n-1.5\t</s>\n";
  const auto number = [&](double scale) { return std::to_string(-scale * cost(random)); };
  for (const std::string& word : words) text += number(2) + "\t" + word + "\t" + number(0.5) + "\n";
  text += "\n\\2-grams:\n";
  for (const auto& [first, second] : bigrams)
    text += number(1) + "\t" + first + " " + second + "\t" + number(0.5) + "\n";
  text += "\n\\3-grams:\n";
  for (const auto& trigram : trigrams)
    text += number(1) + "\t" + trigram[0] + " " + trigram[1] + " " + trigram[2] + "\n";
  return text + "\n\\end\\\n";
}

void trigram(benchmark::State& state) {
  const TempDir dir;
  std::vector<std::string> words = dictionaryWords();
  words.resize(kTrigramWords);
  std::ofstream(dir / "trigram.arpa") << trigramText(words);
  for (auto _ : state) {
    for (const char* search : {"hclg", "lazy", "otf"}) {
      state.counters[std::string("s_") + search] = secondsToMake(dir, "-l " + dir / "trigram.arpa -m " + search);
    }
  }
}

BENCHMARK(wordLoop)->Name("word_loop")->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(trigram)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
