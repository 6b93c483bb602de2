// Normalisation rules over long texts: 100 random rules applied to 10^5 and to 10^6 bytes, in lines of 1,000 bytes.
// `vs_std_regex` is the time for 10^5 bytes over that of std::regex_replace with the same rules on the same lines,
// and `vs_tenth` the time for 10^6 bytes over that for 10^5.
//
// Grammar specifications of 100 and 1,000 rules: `vs_100_rules` is the time to read 1,000 over that for 100, and
// `vs_fstcompile` the time to read 1,000 over that of fstcompile on the AT&T text of the same transducer.
//
// The runs take turns, so that a change in the machine's load falls on all of them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <regex>
#include <sstream>

#include "grammar/text/text_norm.h"
#include "grammar/transducer/regex_reader.h"
#include "support/paths.h"
#include "support/random_text_rules.h"
#include "wall_clock.h"
#include "zarn/base/symbol_table.h"
#include "zarn/text/att_text.h"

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

// Random rules, both as normalisation rules and as the standard library's regular expressions with their formats.
struct RandomRules {
  explicit RandomRules(std::mt19937& random) {
    std::vector<TextRule> rules;
    for (int i = 0; i < kRules; ++i) {
      auto [rule, regex, format] = RandomTextRule(random).make();
      rules.push_back(rule);
      regexes.emplace_back(std::regex(regex), format);
    }
    record = buildTextNormRules(rules, kRandomTextClasses);
    runtime = textNormCreate(*record);
  }

  // The CPU time of normalising the lines; false in `whole` when a line failed.
  double msOurs(const std::vector<std::string>& lines, size_t& outputBytes, bool& whole) const {
    const std::clock_t start = std::clock();
    for (const std::string& line : lines) {
      const auto text = textNormApply(String(line), *runtime, kAllTextRules, 0);
      whole = whole && text;
      outputBytes += text ? text->size() : 0;
    }
    return msSince(start);
  }

  double msStd(const std::vector<std::string>& lines, size_t& outputBytes) const {
    const std::clock_t start = std::clock();
    for (std::string line : lines) {
      for (const auto& [regex, format] : regexes) line = std::regex_replace(line, regex, format);
      outputBytes += line.size();
    }
    return msSince(start);
  }

  std::vector<std::pair<std::regex, std::string>> regexes;
  RecordPtr<textNormRulesC> record;
  Owned<textNormOb> runtime;
};

void normaliseText(benchmark::State& state) {
  std::mt19937 random(100);
  const RandomRules rules(random);
  const auto few = randomLines(kFewBytes, random);
  const auto many = randomLines(kGrowth * kFewBytes, random);
  size_t outputBytes = 0;
  bool whole = true;
  double fewMs = 0;
  double manyMs = 0;
  double stdMs = 0;
  for (auto _ : state) {
    fewMs += rules.msOurs(few, outputBytes, whole);
    stdMs += rules.msStd(few, outputBytes);
    manyMs += rules.msOurs(many, outputBytes, whole);
  }
  if (!whole) state.SkipWithError("a line failed");
  benchmark::DoNotOptimize(outputBytes);
  state.counters["ms_1e5_bytes"] = {fewMs, benchmark::Counter::kAvgIterations};
  state.counters["ms_1e6_bytes"] = {manyMs, benchmark::Counter::kAvgIterations};
  state.counters["vs_std_regex"] = fewMs / stdMs;
  state.counters["vs_tenth"] = manyMs / fewMs;
}

BENCHMARK(normaliseText)->Iterations(3)->Unit(benchmark::kMillisecond);

// Rules of a few labels each, some referring to the rule before; the grammar is the choice of all of them.
std::string specification(int rules) {
  std::string text;
  std::string grammar = "g =";
  for (int i = 0; i < rules; ++i) {
    const std::string w = "w" + std::to_string(i);
    text += "r" + std::to_string(i) + " = " + w + "a " + w + "b:o" + std::to_string(i % 7) + "/0.5 | (" + w + "c)* [" +
            w + "d]" + (i % 3 == 1 ? " $r" + std::to_string(i - 1) + ":x" : "") + ";\n";
    grammar += std::string(i == 0 ? " " : " | ") + "$r" + std::to_string(i);
  }
  return text + grammar + ";\n";
}

void writeSymbols(const std::string& path, const zarn_symtab& table) {
  std::ostringstream lines;
  for (uint64_t id = 0; id < table.count(); ++id) lines << table.text(id) << ' ' << id << '\n';
  writeFile(path, lines.str());
}

void readSpecifications(benchmark::State& state) {
  constexpr int kFewRules = 100;
  const std::string few = specification(kFewRules);
  const std::string many = specification(kFewRules * static_cast<int>(kGrowth));
  const auto read = [&](const std::string& text) {
    const RcPtr<dynatrans> result = zarn_read_regex_simple(text);
    if (!result) state.SkipWithError("a specification was refused");
    return result;
  };
  const TempDir dir;
  const RcPtr<dynatrans> machine = read(many);
  String att;
  if (!machine || zarn_att_text(*machine, 6, att) != kZarnOk) state.SkipWithError("no AT&T text");
  writeFile(dir / "g.att", std::string(att));
  if (machine) {
    writeSymbols(dir / "in.syms", *machine->inputSymbols());
    writeSymbols(dir / "out.syms", *machine->outputSymbols());
  }
  const std::string compile =
      "fstcompile --isymbols=" + dir / "in.syms" + " --osymbols=" + dir / "out.syms " + dir / "g.att " + dir / "g.fst";
  double fewSeconds = 0;
  double manySeconds = 0;
  double compileSeconds = 0;
  // Each size is read several times in a row, so that both are measured with the same warm caches.
  constexpr size_t kManyReads = 3;
  for (auto _ : state) {
    fewSeconds += secondsOf([&] {
                    for (size_t turn = 0; turn < kGrowth * kManyReads; ++turn) read(few);
                  }) /
                  (kGrowth * kManyReads);
    manySeconds += secondsOf([&] {
                     for (size_t turn = 0; turn < kManyReads; ++turn) read(many);
                   }) /
                   kManyReads;
    compileSeconds += secondsOf([&] {
      if (runCommand(compile).exitCode != 0) state.SkipWithError("fstcompile");
    });
  }
  state.counters["ms_1000_rules"] = {1000 * manySeconds, benchmark::Counter::kAvgIterations};
  state.counters["arcs_1000_rules"] = machine ? static_cast<double>(machine->numArcs()) : 0;
  state.counters["vs_100_rules"] = manySeconds / fewSeconds;
  state.counters["vs_fstcompile"] = manySeconds / compileSeconds;
}

BENCHMARK(readSpecifications)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
