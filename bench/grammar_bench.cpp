// From grammar text to a search model, for lists of two-word phrases. `vs_100_phrases` shows how CPU time grows.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

constexpr int kPhones = 40;

void compilePhrases(benchmark::State& state) {
  std::vector<std::string> phones;
  for (int phone = 0; phone < kPhones; ++phone) phones.push_back("p" + std::to_string(phone));
  const auto names = makeNames(phones);
  const std::array<const Names*, 1> sets{names.get()};

  std::mt19937 random(1);
  std::vector<Pronounced> lexicon;
  std::string grammar = "g =";
  for (int word = 0; word < 2 * state.range(0); ++word) {
    Pronounced& entry = lexicon.emplace_back(Pronounced{"w" + std::to_string(word), ""});
    for (size_t length = 3 + random() % 5; length != 0; --length)
      entry.pronunciation += phones[random() % kPhones] + " ";
    grammar += (word % 2 == 0 ? " | " : " ") + entry.word;
  }
  grammar += "; prior: $g -1200; garbage: $g 500;";

  grammarError error;
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    if (!compileSearch(grammar, lexicon, sets, error)) state.SkipWithError(error.text);
  }
  const auto elapsed = static_cast<double>(std::clock() - start);

  static double reference = 0;
  const double each = elapsed / static_cast<double>(state.iterations());
  if (state.range(0) == 100) reference = each;
  if (reference != 0) state.counters["vs_100_phrases"] = each / reference;
}

BENCHMARK(compilePhrases)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
