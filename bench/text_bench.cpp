// Normalisation rules over long texts: 100 random rules applied to 10^5 and to 10^6 bytes, in lines of 1,000 bytes.
// `vs_std_regex` is the time for 10^5 bytes over that of std::regex_replace with the same rules on the same lines,
// and `vs_tenth` the time for 10^6 bytes over that for 10^5. The runs take turns, so that a change in the machine's
// load falls on all of them.
#include <benchmark/benchmark.h>

#include <ctime>
#include <regex>

#include "grammar/text/text_norm.h"
#include "support/random_text_rules.h"

namespace vrn::test {
namespace {

constexpr int kRules = 100;
constexpr size_t kLineBytes = 1000;
constexpr size_t kFewBytes = 100'000;
constexpr size_t kGrowth = 10;

std::vector<std::string> randomLines(size_t bytes, std::mt19937& random) {
  std::vector<std::string> lines(bytes / kLineBytes);
  for (std::string& line : lines) {
    for (size_t i = 0; i < kLineBytes; ++i) line += "abcd01 ."[random() % 8];
  }
  return lines;
}

double msSince(std::clock_t start) { return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC; }

void normaliseText(benchmark::State& state) {
  std::mt19937 random(100);
  std::vector<TextRule> rules;
  std::vector<std::pair<std::regex, std::string>> regexes;
  for (int i = 0; i < kRules; ++i) {
    auto [rule, regex, format] = RandomTextRule(random).make();
    rules.push_back(rule);
    regexes.emplace_back(std::regex(regex), format);
  }
  const auto record = buildTextNormRules(rules, kRandomTextClasses);
  const auto runtime = textNormCreate(*record);
  const auto few = randomLines(kFewBytes, random);
  const auto many = randomLines(kGrowth * kFewBytes, random);

  size_t outputBytes = 0;
  const auto msOurs = [&](const std::vector<std::string>& lines) {
    const std::clock_t start = std::clock();
    for (const std::string& line : lines) {
      const auto text = textNormApply(String(line), *runtime, kAllTextRules, 0);
      if (!text) state.SkipWithError("a line failed");
      outputBytes += text ? text->size() : 0;
    }
    return msSince(start);
  };
  const auto msStd = [&](const std::vector<std::string>& lines) {
    const std::clock_t start = std::clock();
    for (std::string line : lines) {
      for (const auto& [regex, format] : regexes) line = std::regex_replace(line, regex, format);
      outputBytes += line.size();
    }
    return msSince(start);
  };

  double fewMs = 0;
  double manyMs = 0;
  double stdMs = 0;
  for (auto _ : state) {
    fewMs += msOurs(few);
    stdMs += msStd(few);
    manyMs += msOurs(many);
  }
  benchmark::DoNotOptimize(outputBytes);
  state.counters["ms_1e5_bytes"] = {fewMs, benchmark::Counter::kAvgIterations};
  state.counters["ms_1e6_bytes"] = {manyMs, benchmark::Counter::kAvgIterations};
  state.counters["vs_std_regex"] = fewMs / stdMs;
  state.counters["vs_tenth"] = manyMs / fewMs;
}

BENCHMARK(normaliseText)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
