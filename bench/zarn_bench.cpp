// Text lookups in the transducer library's tables against the standard hash map, timed in turn in the same run.
// A ratio below 1 means ours is faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "wall_clock.h"
#include "zarn/base/symbol_table.h"

namespace vrn {
namespace {

// Word-like labels of 2 to 12 letters, made unique by a number, in a shuffled order for the lookups.
std::vector<std::string> labels(size_t count) {
  // The fixed seed gives the same labels for the same count, so runs can be compared.
  std::mt19937 random(5);
  std::vector<std::string> texts;
  for (size_t index = 0; index < count; ++index) {
    std::string text(2 + random() % 11, 'a');
    for (char& letter : text) letter = static_cast<char>('a' + random() % 26);
    // The letters hold no digit, so the number at the end can be told apart from them and no two
    // labels are equal, even if their letters are.
    texts.push_back(text + std::to_string(index));
  }
  return texts;
}

// Works on its own copy, so the caller's list keeps the order of insertion. Looking up in another
// order keeps the lookups from following the order in which the entries were made.
std::vector<std::string> shuffled(std::vector<std::string> texts) {
  std::shuffle(texts.begin(), texts.end(), std::mt19937(9));
  return texts;
}

// Both times are sums over all iterations, so the ratio needs no count. For example, 10 iterations
// of 1,000 lookups taking 0.0005 s in all come to 50 ns each.
void report(benchmark::State& state, double ours, double standard, size_t lookups) {
  const double count = static_cast<double>(state.iterations() * lookups);
  state.counters["ours/std"] = ours / standard;
  state.counters["ns/lookup ours"] = 1e9 * ours / count;
  state.counters["ns/lookup std"] = 1e9 * standard / count;
}

void uhashLookups(benchmark::State& state) {
  const std::vector<std::string> texts = labels(static_cast<size_t>(state.range(0)));
  const std::vector<std::string> order = shuffled(texts);
  uhash ours;
  std::unordered_map<std::string, uint64_t> standard;
  for (size_t index = 0; index < texts.size(); ++index) {
    ours.insert(texts[index], index);
    standard.emplace(texts[index], index);
  }
  double oursSeconds = 0;
  double standardSeconds = 0;
  for (auto _ : state) {
    // Both loops add to one sum, which DoNotOptimize then keeps alive; without a use of it the
    // compiler could drop the lookups.
    uint64_t sum = 0;
    oursSeconds += secondsOf([&] {
      for (const std::string& text : order) sum += ours.find(text);
    });
    standardSeconds += secondsOf([&] {
      // The result is used without a test for end(), which holds only because `order` has exactly
      // the texts inserted above.
      for (const std::string& text : order) sum += standard.find(text)->second;
    });
    benchmark::DoNotOptimize(sum);
  }
  report(state, oursSeconds, standardSeconds, order.size());
}
BENCHMARK(uhashLookups)->Arg(1000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void symbolLookups(benchmark::State& state) {
  const std::vector<std::string> texts = labels(static_cast<size_t>(state.range(0)));
  const std::vector<std::string> order = shuffled(texts);
  RcPtr<SymbolTable> ours = zarn_symtab_new(texts.size());
  std::unordered_map<std::string, uint32_t> standard;
  // The standard map stores the ids that our table gave out, so both loops fetch the same numbers
  // for the same texts.
  for (const std::string& text : texts) standard.emplace(text, ours->add(text));
  double oursSeconds = 0;
  double standardSeconds = 0;
  for (auto _ : state) {
    uint64_t sum = 0;
    oursSeconds += secondsOf([&] {
      for (const std::string& text : order) sum += ours->find(text);
    });
    standardSeconds += secondsOf([&] {
      for (const std::string& text : order) sum += standard.find(text)->second;
    });
    benchmark::DoNotOptimize(sum);
  }
  report(state, oursSeconds, standardSeconds, order.size());
}
// The sizes match those of uhashLookups, so the two families can be read side by side.
BENCHMARK(symbolLookups)->Arg(1000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
