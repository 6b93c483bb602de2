// Composition and determinization against OpenFst's library and tools, on one seeded lexicon and grammar.
//
// The lexicon holds 2,000 made-up words of 3 to 7 phones out of 40, each word written on its first arc and each chain
// closed by a label of its own (so that the product can be determinized): 9,998 states. The grammar is a back-off
// bigram over those words, each word's state with an ε arc back to the back-off state and 23 arcs to random words:
// 50,000 arcs in all. Both are made from one seed, so every run sees the same pair; their composition has 11,998 states
// and 59,997 arcs, its determinization 58,407 states and 929,082 arcs, on both sides.
//
// `inMemory` times, in this process, the composition of the two (every state of the result made) and the
// determinization of that (every state made), through this library and through OpenFst's, which removes the ε arcs
// before it determinizes, as its determinization does not follow them. `*_vs_openfst` are ours over theirs; `*_kb` the
// peak of the heap in use during each operation above what was in use before it, counted by this program's allocator.
//
// `tools` runs `zarn-tool` on the nano form of the pair (weights of 16 bits) against `fstcompose`, and against
// `fstrmepsilon | fstdeterminize`, on OpenFst's compiled files; each is the wall time and peak resident memory of the
// programs, reading and writing their files included; `*_cpu_vs_*` compare the processor time of the programs, which a
// busy machine disturbs less than the wall time.
//
// Both run three rounds, ours and theirs in turn, and keep the least time of each, so that neither side is timed alone
// on a heap that the other has not warmed.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <random>

#include "openfst_peer.h"
#include "support/paths.h"
#include "wall_clock.h"
#include "zarn/compose/compose.h"
#include "zarn/graph/walk.h"
#include "zarn/io/zarn_io.h"
#include "zarn/nano/nanotrans.h"
#include "zarn/optimize/determinize.h"

// Every block of the process, ours and OpenFst's, passes through these, so that each operation's peak can be read.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};

void counted(void* block) {
  if (!block) return;
  const int64_t now = inUse.fetch_add(static_cast<int64_t>(malloc_usable_size(block))) +
                      static_cast<int64_t>(malloc_usable_size(block));
  int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

void uncounted(void* block) {
  if (block) inUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)));
}

}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* block = __libc_malloc(size);
  counted(block);
  return block;
}
void* calloc(size_t count, size_t size) {
  void* block = __libc_calloc(count, size);
  counted(block);
  return block;
}
void* realloc(void* old, size_t size) {
  uncounted(old);
  void* block = __libc_realloc(old, size);
  counted(block ? block : (size == 0 ? nullptr : old));
  return block;
}
void* memalign(size_t alignment, size_t size) {
  void* block = __libc_memalign(alignment, size);
  counted(block);
  return block;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  *out = memalign(alignment, size);
  return *out ? 0 : ENOMEM;
}
void free(void* block) {
  uncounted(block);
  __libc_free(block);
}
}

namespace vrn::test {
namespace {

constexpr uint32_t kWords = 2000;
constexpr uint32_t kPhones = 40;
constexpr uint32_t kSuccessors = 23;
constexpr uint32_t kSeed = 46;

struct Pair {
  RcPtr<dynatrans> lexicon;
  RcPtr<dynatrans> grammar;
};

Pair makePair() {
  std::mt19937 random(kSeed);
  Pair p{zarn_dynatrans_new(), nullptr};
  zarn_add_final(*p.lexicon, 0);
  std::vector<std::string> words;
  uint32_t next = 1;
  for (uint32_t w = 0; w < kWords; ++w) {
    words.push_back("w" + std::to_string(w));
    const uint32_t length = 3 + random() % 5;
    uint32_t from = 0;
    for (uint32_t i = 0; i < length; ++i) {
      const std::string phone = "p" + std::to_string(random() % kPhones);
      zarn_add_arc(*p.lexicon, from, next, phone.c_str(), i == 0 ? words[w].c_str() : "ε", 0);
      from = next++;
    }
    zarn_add_arc(*p.lexicon, from, 0, ("#" + std::to_string(w)).c_str(), "ε", 0);
  }
  p.grammar = zarn_dynatrans_new(zarn_output_symbols(*p.lexicon), nullptr);
  const auto cost = [&] { return static_cast<float>(1 + random() % 32) / 4; };
  for (uint32_t w = 0; w < kWords; ++w) {
    const char* word = words[w].c_str();
    zarn_add_arc(*p.grammar, 0, w + 1, word, word, cost());
    zarn_add_arc(*p.grammar, w + 1, 0, "ε", "ε", cost());
    for (uint32_t s = 0; s < kSuccessors; ++s) {
      const uint32_t v = random() % kWords;
      zarn_add_arc(*p.grammar, w + 1, v + 1, words[v].c_str(), words[v].c_str(), cost());
    }
    zarn_add_final(*p.grammar, w + 1);
  }
  return p;
}

// The same machine for OpenFst, with the same label ids and state numbers.
peer::Machine toPeer(const zarn_trans& t) {
  peer::Machine out;
  out.states = static_cast<int>(zarn_num_states(t));
  out.start = static_cast<int>(zarn_start_states(t).front());
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t from, uint32_t to) {
    out.arcs.push_back({static_cast<int>(from), static_cast<int>(to), static_cast<int>(zarn_arc_ilabel(t, arc)),
                        static_cast<int>(zarn_arc_olabel(t, arc)), zarn_arc_weight(t, arc)});
  });
  for (const uint32_t f : zarn_final_states(t)) out.finals.emplace_back(static_cast<int>(f), zarn_final_weight(t, f));
  return out;
}

// Seconds and peak heap kilobytes above what was in use before.
struct Cost {
  double seconds = 0;
  double kb = 0;
  double cpu = 0;  // Processor seconds, of the tools.
};

// The least time of the rounds, and the most memory.
void keep(Cost& best, const Cost& round) {
  if (best.seconds == 0 || round.seconds < best.seconds) best.seconds = round.seconds;
  if (best.cpu == 0 || round.cpu < best.cpu) best.cpu = round.cpu;
  best.kb = std::max(best.kb, round.kb);
}

Cost measured(auto&& work) {
  malloc_trim(0);
  const int64_t before = inUse.load();
  peak.store(before);
  const double seconds = secondsOf(work);
  return {seconds, static_cast<double>(peak.load() - before) / 1024};
}

void inMemory(benchmark::State& state) {
  const Pair p = makePair();
  peer::Fst* lexicon = peer::make(toPeer(*p.lexicon), true);
  peer::Fst* grammar = peer::make(toPeer(*p.grammar), false);
  zarn_sort_arcs(*p.grammar);
  Cost compose;
  Cost determinize;
  Cost theirCompose;
  Cost theirDeterminize;
  uint64_t states[4] = {};
  uint64_t arcs[4] = {};
  for (auto _ : state) {
    {
      TransPtr c;
      TransPtr d;
      keep(compose, measured([&] {
             zarn_compose(*p.lexicon, *p.grammar, c, 0);
             states[0] = zarn_num_states(*c);
           }));
      arcs[0] = zarn_num_arcs(*c);
      keep(determinize, measured([&] {
             d = zarn_determinize(*c, kDefaultQuantum);
             states[1] = zarn_num_states(*d);
           }));
      arcs[1] = zarn_num_arcs(*d);
    }
    {
      peer::Fst* c = nullptr;
      peer::Fst* d = nullptr;
      keep(theirCompose, measured([&] { c = peer::compose(*lexicon, *grammar); }));
      states[2] = peer::states(*c);
      arcs[2] = peer::arcs(*c);
      keep(theirDeterminize, measured([&] { d = peer::determinize(*c); }));
      states[3] = peer::states(*d);
      arcs[3] = peer::arcs(*d);
      peer::release(d);
      peer::release(c);
    }
  }
  peer::release(grammar);
  peer::release(lexicon);
  state.counters["lexicon_states"] = static_cast<double>(zarn_num_states(*p.lexicon));
  state.counters["grammar_arcs"] = static_cast<double>(zarn_num_arcs(*p.grammar));
  state.counters["compose_states"] = static_cast<double>(states[0]);
  state.counters["compose_arcs"] = static_cast<double>(arcs[0]);
  state.counters["openfst_compose_states"] = static_cast<double>(states[2]);
  state.counters["openfst_compose_arcs"] = static_cast<double>(arcs[2]);
  state.counters["det_states"] = static_cast<double>(states[1]);
  state.counters["det_arcs"] = static_cast<double>(arcs[1]);
  state.counters["openfst_det_states"] = static_cast<double>(states[3]);
  state.counters["openfst_det_arcs"] = static_cast<double>(arcs[3]);
  state.counters["compose_ms"] = 1e3 * compose.seconds;
  state.counters["determinize_ms"] = 1e3 * determinize.seconds;
  state.counters["compose_vs_openfst"] = compose.seconds / theirCompose.seconds;
  state.counters["determinize_vs_openfst"] = determinize.seconds / theirDeterminize.seconds;
  state.counters["compose_kb"] = compose.kb;
  state.counters["determinize_kb"] = determinize.kb;
  state.counters["compose_kb_vs_openfst"] = compose.kb / theirCompose.kb;
  state.counters["determinize_kb_vs_openfst"] = determinize.kb / theirDeterminize.kb;
}

BENCHMARK(inMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

// Numeric AT&T text, the start state first.
void writeAtt(const zarn_trans& t, const std::string& path) {
  std::ofstream out(path);
  zarn_visit_arcs(t, [&](const zarn_trans&, uint32_t arc, uint32_t from, uint32_t to) {
    out << from << ' ' << to << ' ' << zarn_arc_ilabel(t, arc) << ' ' << zarn_arc_olabel(t, arc) << ' '
        << zarn_arc_weight(t, arc) << '\n';
  });
  for (const uint32_t f : zarn_final_states(t)) out << f << '\n';
}

// Processor seconds of the children that have ended so far.
double childSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * t.tv_usec; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Wall seconds, peak resident kilobytes and processor seconds of a shell command; a command that fails gives no
// figures.
Cost timed(const std::string& command, const TempDir& dir) {
  const std::string memory = dir / "memory";
  bool failed = false;
  const double before = childSeconds();
  const double seconds = secondsOf(
      [&] { failed = runCommand("/usr/bin/time -f %M -o " + memory + " sh -c '" + command + "'").exitCode != 0; });
  const double cpu = childSeconds() - before;
  if (failed) return {std::nan(""), std::nan(""), std::nan("")};
  return {seconds, std::stod(readFile(memory)), cpu};
}

void tools(benchmark::State& state) {
  const TempDir dir;
  const Pair p = makePair();
  const std::string tool = buildPath("bin/zarn-tool");
  for (const auto& [t, name] : {std::pair{p.lexicon.get(), "l"}, std::pair{p.grammar.get(), "g"}}) {
    const ZarnOr<RcPtr<nanotrans>> nano = toNano(*t, 16, nullptr, nullptr);
    if (!nano.ok() || !vrn::writeFile(**nano, (dir / name + ".nano").c_str(), true).ok()) {
      state.SkipWithError("cannot write the nano form");
      return;
    }
    writeAtt(*t, dir / name + ".att");
  }
  runCommand("fstcompile --keep_state_numbering " + dir / "l.att | fstarcsort --sort_type=olabel - " + dir / "l.fst");
  runCommand("fstcompile --keep_state_numbering " + dir / "g.att | fstarcsort --sort_type=ilabel - " + dir / "g.fst");
  // Determinization reads the nano form of the composition, as compiled files are what the other side reads.
  runCommand(tool + " compose " + dir / "l.nano " + dir / "g.nano " + dir / "lg.att");
  runCommand(tool + " nano -w 16 " + dir / "lg.att " + dir / "lg.nano");
  Cost compose;
  Cost determinize;
  Cost theirCompose;
  Cost theirDeterminize;
  for (auto _ : state) {
    keep(compose, timed(tool + " compose " + dir / "l.nano " + dir / "g.nano " + dir / "lg.zarn", dir));
    keep(determinize, timed(tool + " determinize " + dir / "lg.nano " + dir / "det.zarn", dir));
    keep(theirCompose, timed("fstcompose " + dir / "l.fst " + dir / "g.fst " + dir / "lg.fst", dir));
    keep(theirDeterminize, timed("fstrmepsilon " + dir / "lg.fst | fstdeterminize - " + dir / "det.fst", dir));
  }
  state.counters["compose_vs_fstcompose"] = compose.seconds / theirCompose.seconds;
  state.counters["determinize_vs_fstdeterminize"] = determinize.seconds / theirDeterminize.seconds;
  state.counters["compose_cpu_vs_fstcompose"] = compose.cpu / theirCompose.cpu;
  state.counters["determinize_cpu_vs_fstdeterminize"] = determinize.cpu / theirDeterminize.cpu;
  state.counters["compose_rss_vs_fstcompose"] = compose.kb / theirCompose.kb;
  state.counters["determinize_rss_vs_fstdeterminize"] = determinize.kb / theirDeterminize.kb;
  state.counters["compose_ms"] = 1e3 * compose.seconds;
  state.counters["determinize_ms"] = 1e3 * determinize.seconds;
  state.counters["fstcompose_ms"] = 1e3 * theirCompose.seconds;
  state.counters["fstdeterminize_ms"] = 1e3 * theirDeterminize.seconds;
}

BENCHMARK(tools)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
