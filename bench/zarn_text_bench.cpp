// Reading and writing AT&T text of 10^4 to 10^6 arcs, against the public finite-state tools on the same files:
// `read_vs_fstcompile` is our read of a file over the time fstcompile takes to compile it, `write_vs_fstprint` our
// write of it over the time fstprint takes to print the compiled machine. `*_ns_per_arc` show whether the cost grows
// with the arcs alone. The tools' times include starting their processes, which is small beside 10^5 arcs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <sstream>

#include "support/paths.h"
#include "wall_clock.h"
#include "zarn/text/att_text.h"

namespace vrn::test {
namespace {

constexpr uint32_t kVocabulary = 1000;

RcPtr<dynatrans> randomMachine(uint32_t arcs) {
  std::mt19937 random(arcs);
  const uint32_t states = std::max(2U, arcs / 4);
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  std::vector<std::string> words;
  for (uint32_t w = 0; w < kVocabulary; ++w) words.push_back("w" + std::to_string(w));
  for (uint32_t arc = 0; arc < arcs; ++arc) {
    // A chain through every state first, so that all are reached.
    const uint32_t from = arc < states - 1 ? arc : random() % states;
    const uint32_t to = arc < states - 1 ? arc + 1 : random() % states;
    zarn_add_arc(*t, from, to, words[random() % kVocabulary].c_str(), words[random() % kVocabulary].c_str(),
                 static_cast<float>(random() % 40) / 4);
  }
  for (uint32_t state = 0; state < states; state += 7) zarn_add_final(*t, state);
  return t;
}

void writeSymbols(const std::string& path, const zarn_symtab& table) {
  std::ostringstream lines;
  for (uint64_t id = 0; id < table.count(); ++id) lines << table.text(id) << ' ' << id << '\n';
  writeFile(path, lines.str());
}

void attText(benchmark::State& state) {
  const auto arcs = static_cast<uint32_t>(state.range(0));
  const TempDir dir;
  const RcPtr<dynatrans> t = randomMachine(arcs);
  const std::string file = dir / "machine.att";
  writeSymbols(dir / "in.syms", *zarn_input_symbols(*t));
  writeSymbols(dir / "out.syms", *zarn_output_symbols(*t));
  const std::string compile = "fstcompile --isymbols=" + dir / "in.syms" + " --osymbols=" + dir / "out.syms " + file +
                              " " + dir / "machine.fst";
  const std::string print = "fstprint --isymbols=" + dir / "in.syms" + " --osymbols=" + dir / "out.syms " +
                            dir / "machine.fst " + dir / "printed.att";
  double write = 0;
  double read = 0;
  double compiled = 0;
  double printed = 0;
  for (auto _ : state) {
    write += secondsOf([&] {
      if (zarn_write_att_file(*t, 6, file.c_str(), false) != kZarnOk) state.SkipWithError("write");
    });
    read += secondsOf([&] {
      RcPtr<dynatrans> back;
      String error;
      if (zarn_read_att_file(back, error, file.c_str(), nullptr, nullptr) != kZarnOk) state.SkipWithError("read");
    });
    compiled += secondsOf([&] {
      if (runCommand(compile).exitCode != 0) state.SkipWithError("fstcompile");
    });
    printed += secondsOf([&] {
      if (runCommand(print).exitCode != 0) state.SkipWithError("fstprint");
    });
  }
  const double perArc = 1e9 / static_cast<double>(arcs) / static_cast<double>(state.iterations());
  state.counters["read_ns_per_arc"] = read * perArc;
  state.counters["write_ns_per_arc"] = write * perArc;
  state.counters["read_vs_fstcompile"] = read / compiled;
  state.counters["write_vs_fstprint"] = write / printed;
}

BENCHMARK(attText)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
