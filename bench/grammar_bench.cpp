// From grammar text to a search model, for lists of two-word phrases. `vs_100_phrases` is the CPU time for 1,000 over
// that for 100. The two take turns, so that a change in the machine's load falls on both.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

constexpr int kPhones = 40;
constexpr int kFewPhrases = 100;
constexpr int kGrowth = 10;

struct PhraseList {
  PhraseList(int count, const std::vector<std::string>& phones) {
    std::mt19937 random(1);
    for (int word = 0; word < 2 * count; ++word) {
      Pronounced& entry = lexicon.emplace_back(Pronounced{"w" + std::to_string(word), ""});
      for (size_t length = 3 + random() % 5; length != 0; --length) {
        entry.pronunciation += phones[random() % kPhones] + " ";
      }
      grammar += (word % 2 == 0 ? " | " : " ") + entry.word;
    }
    grammar += "; prior: $g -1200; garbage: $g 500;";
  }

  std::vector<Pronounced> lexicon;
  std::string grammar = "g =";
};

void compilePhrases(benchmark::State& state) {
  std::vector<std::string> phones(kPhones);
  for (int phone = 0; phone < kPhones; ++phone) phones[phone] = "p" + std::to_string(phone);
  const auto names = makeNames(phones);
  const std::array<const Names*, 1> sets{names.get()};
  const auto msToCompile = [&](const PhraseList& list) {
    grammarError error;
    const std::clock_t start = std::clock();
    if (!compileSearch(list.grammar, list.lexicon, sets, error)) state.SkipWithError(error.text.c_str());
    return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  };

  const PhraseList few(kFewPhrases, phones);
  const PhraseList many(kGrowth * kFewPhrases, phones);
  double fewMs = 0;
  double manyMs = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < kGrowth; ++turn) fewMs += msToCompile(few) / kGrowth;
    manyMs += msToCompile(many);
  }
  state.counters["ms_1000_phrases"] = {manyMs, benchmark::Counter::kAvgIterations};
  state.counters["vs_100_phrases"] = manyMs / fewMs;
}

BENCHMARK(compilePhrases)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
