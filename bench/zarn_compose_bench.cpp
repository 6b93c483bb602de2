// Composition and determinization against the public finite-state tools, on the same inputs.
//
// `lexiconGrammar`: the phone chains of the first N words of the pronouncing dictionary (each ending on a label of its
// own, so that the product can be determinized) composed with a back-off bigram grammar over those words (every word
// from the back-off state, three successors each), and the result determinized. Ours is timed in this process from
// the two transducers in memory to every state of the result made (the composition walked, the determinized view
// expanded whole); theirs is the wall time of `fstcompose`, and of `fstrmepsilon | fstdeterminize`, each run on the
// binary files of the same machines, so it includes starting the programs and reading and writing their files.
// `*_vs_fst*` are ours over theirs; `*_kb` our memory as the size figures count it and theirs as the tools' peak
// resident memory, and `peak_rss_kb` this process's peak resident memory up to the end of the row. Both
// determinizations grow with the square of the words: after each word the subset that holds the back-off state reads
// all its arcs, and wherever one of the word's successors starts with a phone, the subset of every word that starts
// with that phone gets residual weights of its own and is kept as a new state. Time and memory grow about fourfold
// as the words double; the 16,000-word row takes several minutes, and the public tools some 15 GB of memory.
//
// `expandOneState`: a chain of left states, each with one arc whose output matches one arc of a right state of N arcs
// sorted by input. `ns_per_state` should grow with the logarithm of N, not with N.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "support/paths.h"
#include "wall_clock.h"
#include "zarn/compose/compose.h"
#include "zarn/compose/fcomptrans.h"
#include "zarn/graph/walk.h"
#include "zarn/optimize/determinize.h"

namespace vrn::test {
namespace {

constexpr const char* kDictionary = "/usr/share/pocketsphinx/model/en-us/cmudict-en-us.dict";
constexpr uint32_t kSuccessors = 3;

struct Machines {
  RcPtr<dynatrans> lexicon;
  RcPtr<dynatrans> grammar;
};

Machines lexiconAndGrammar(uint32_t words) {
  std::ifstream dictionary(kDictionary);
  Machines m{zarn_dynatrans_new(), nullptr};
  zarn_add_final(*m.lexicon, 0);
  std::vector<std::string> vocabulary;
  uint32_t next = 1;
  for (std::string line; vocabulary.size() < words && std::getline(dictionary, line);) {
    std::istringstream fields(line);
    std::string word;
    fields >> word;
    if (word.find('(') != std::string::npos) continue;
    std::vector<std::string> phones;
    for (std::string phone; fields >> phone;) phones.push_back(phone);
    if (phones.empty()) continue;
    uint32_t from = 0;
    for (size_t i = 0; i < phones.size(); ++i) {
      zarn_add_arc(*m.lexicon, from, next, phones[i].c_str(), i == 0 ? word.c_str() : "ε", 0);
      from = next++;
    }
    const std::string end = "#" + std::to_string(vocabulary.size());
    zarn_add_arc(*m.lexicon, from, 0, end.c_str(), "ε", 0);
    vocabulary.push_back(word);
  }
  std::mt19937 random(words);
  m.grammar = zarn_dynatrans_new(zarn_output_symbols(*m.lexicon), nullptr);
  const auto cost = [&] { return static_cast<float>(1 + random() % 32) / 4; };
  for (uint32_t w = 0; w < vocabulary.size(); ++w) {
    const char* word = vocabulary[w].c_str();
    zarn_add_arc(*m.grammar, 0, w + 1, word, word, cost());
    zarn_add_arc(*m.grammar, w + 1, 0, "ε", "ε", cost());
    for (uint32_t s = 0; s < kSuccessors; ++s) {
      const uint32_t v = random() % vocabulary.size();
      zarn_add_arc(*m.grammar, w + 1, v + 1, vocabulary[v].c_str(), vocabulary[v].c_str(), cost());
    }
    zarn_add_final(*m.grammar, w + 1);
  }
  return m;
}

// Numeric AT&T text, the start state first.
void writeAtt(const zarn_trans& t, const std::string& path) {
  std::ofstream out(path);
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t from, uint32_t to) {
    out << from << ' ' << to << ' ' << zarn_arc_ilabel(t, arc) << ' ' << zarn_arc_olabel(t, arc) << ' '
        << zarn_arc_weight(t, arc) << '\n';
  });
  for (const uint32_t f : zarn_final_states(t)) out << f << '\n';
}

// Wall seconds, and peak resident kilobytes, of a shell command; a command that fails gives no figures.
std::pair<double, double> timed(const std::string& command, const TempDir& dir) {
  const std::string memory = dir / "memory";
  bool failed = false;
  const double seconds = secondsOf(
      [&] { failed = runCommand("/usr/bin/time -f %M -o " + memory + " sh -c '" + command + "'").exitCode != 0; });
  if (failed) return {std::nan(""), std::nan("")};
  return {seconds, std::stod(readFile(memory))};
}

std::string run(const std::string& command) { return runCommand(command).out; }

// This process's peak resident memory so far; rows run from the smallest up, so each row's figure is its own peak.
double peakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss);
}

// The times, summed over the rounds, and the sizes of the last round, of composing and determinizing a lexicon and
// grammar both here and with the public tools.
struct ComposeFigures {
  double compose = 0;
  double determinize = 0;
  double theirCompose = 0;
  double theirDeterminize = 0;
  double composeKb = 0;
  double determinizeKb = 0;
  double theirComposeKb = 0;
  double theirDeterminizeKb = 0;
  uint64_t states = 0;
  uint64_t detStates = 0;

  void measureOurs(const Machines& m) {
    TransPtr c;
    compose += secondsOf([&] {
      zarn_compose(*m.lexicon, *m.grammar, c, 0);
      states = zarn_num_states(*c);
    });
    composeKb = zarn_memory_size(*c) / 1024.0;
    TransPtr d;
    determinize += secondsOf([&] {
      d = zarn_determinize(*c, kDefaultQuantum);
      detStates = zarn_num_states(*d);
    });
    determinizeKb = zarn_memory_size(*d) / 1024.0;
  }

  void measureTheirs(const TempDir& dir) {
    const auto [tc, mc] = timed("fstcompose " + dir / "l.fst " + dir / "g.fst " + dir / "lg.fst", dir);
    const auto [td, md] = timed("fstrmepsilon " + dir / "lg.fst | fstdeterminize - " + dir / "det.fst", dir);
    theirCompose += tc;
    theirDeterminize += td;
    theirComposeKb = mc;
    theirDeterminizeKb = md;
  }

  void report(benchmark::State& state) const {
    const auto rounds = static_cast<double>(state.iterations());
    state.counters["states"] = static_cast<double>(states);
    state.counters["det_states"] = static_cast<double>(detStates);
    state.counters["compose_vs_fstcompose"] = compose / theirCompose;
    state.counters["determinize_vs_fstdeterminize"] = determinize / theirDeterminize;
    state.counters["compose_ms"] = 1e3 * compose / rounds;
    state.counters["determinize_ms"] = 1e3 * determinize / rounds;
    state.counters["compose_kb"] = composeKb;
    state.counters["determinize_kb"] = determinizeKb;
    state.counters["fstcompose_kb"] = theirComposeKb;
    state.counters["fstdeterminize_kb"] = theirDeterminizeKb;
    state.counters["peak_rss_kb"] = peakResidentKb();
  }
};

void lexiconGrammar(benchmark::State& state) {
  const auto words = static_cast<uint32_t>(state.range(0));
  const TempDir dir;
  const Machines m = lexiconAndGrammar(words);
  writeAtt(*m.lexicon, dir / "l.att");
  writeAtt(*m.grammar, dir / "g.att");
  run("fstcompile --keep_state_numbering " + dir / "l.att | fstarcsort --sort_type=olabel - " + dir / "l.fst");
  run("fstcompile --keep_state_numbering " + dir / "g.att | fstarcsort --sort_type=ilabel - " + dir / "g.fst");
  ComposeFigures figures;
  for (auto _ : state) {
    // Ours are let go before theirs run, so that the largest rows need the memory of one determinization at a time.
    figures.measureOurs(m);
    malloc_trim(0);
    figures.measureTheirs(dir);
  }
  figures.report(state);
}

BENCHMARK(lexiconGrammar)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(16000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void expandOneState(benchmark::State& state) {
  const auto arcs = static_cast<uint32_t>(state.range(0));
  constexpr uint32_t kLeftStates = 20000;
  const RcPtr<dynatrans> right = zarn_dynatrans_new();
  std::vector<std::string> labels;
  for (uint32_t i = 0; i < arcs; ++i) labels.push_back("w" + std::to_string(i));
  for (const std::string& label : labels) zarn_add_arc(*right, 0, 0, label.c_str(), label.c_str(), 0);
  zarn_add_final(*right, 0);
  zarn_sort_arcs(*right);
  const RcPtr<dynatrans> left = zarn_dynatrans_new(nullptr, zarn_input_symbols(*right));
  std::mt19937 random(arcs);
  for (uint32_t s = 0; s < kLeftStates; ++s) {
    zarn_add_arc(*left, s, s + 1, "a", labels[random() % arcs].c_str(), 0);
  }
  zarn_add_final(*left, kLeftStates);
  double seconds = 0;
  for (auto _ : state) {
    TransPtr c;
    zarn_compose(*left, *right, c, 0);
    seconds += secondsOf([&] { zarn_num_states(*c); });
  }
  state.counters["ns_per_state"] = 1e9 * seconds / kLeftStates / static_cast<double>(state.iterations());
}

BENCHMARK(expandOneState)->Arg(10)->Arg(100)->Arg(1000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
