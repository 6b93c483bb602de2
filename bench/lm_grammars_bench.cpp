// Counting n-grams of order 3 from a grammar transducer without listing its sentences: a chain of k binary choices,
// "<s> (a1 | b1) ... (ak | bk) </s>", has 2^k sentences on 2k + 2 arcs. `vs_k10` is the time for k = 40 over that for
// k = 10 (listing 2^40 sentences would never end), and `vs_ngt` the time for k = 16 over that of IRSTLM's `ngt -n=3`
// on its 65,536 sentences listed as text. All are wall-clock ratios taken in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "lm/grammars/transducer_counts.h"
#include "support/lm_text.h"
#include "support/paths.h"
#include "wall_clock.h"
#include "zarn/graph/dynatrans.h"

namespace vrn::test {
namespace {

RcPtr<dynatrans> binaryChoices(uint32_t k) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_add_arc(*t, 0, 1, "<s>", "<s>", 0);
  for (uint32_t i = 1; i <= k; ++i) {
    const std::string a = "a" + std::to_string(i);
    const std::string b = "b" + std::to_string(i);
    zarn_add_arc(*t, i, i + 1, a.c_str(), a.c_str(), 0);
    zarn_add_arc(*t, i, i + 1, b.c_str(), b.c_str(), 0);
  }
  zarn_add_arc(*t, k + 1, k + 2, "</s>", "</s>", 0);
  zarn_add_final(*t, k + 2);
  return t;
}

// Every sentence of the chain, one a line.
std::string listedSentences(uint32_t k) {
  std::string text;
  for (uint64_t choice = 0; choice < (uint64_t{1} << k); ++choice) {
    text += "<s>";
    for (uint32_t i = 1; i <= k; ++i) text += ((choice >> (i - 1)) & 1 ? " b" : " a") + std::to_string(i);
    text += " </s>\n";
  }
  return text;
}

// One counting takes well under a millisecond, so each timing is of many, which a shared machine disturbs less.
constexpr int kCountsPerTiming = 100;

double countSeconds(zarn_trans& grammar) {
  return secondsOf([&] {
           for (int i = 0; i < kCountsPerTiming; ++i) {
             const Owned<ngramCounts> counts = zarn_g_to_ngram_counts(&grammar, 3, 0, 0.0, 0, 0, 0);
             benchmark::DoNotOptimize(counts.get());
           }
         }) /
         kCountsPerTiming;
}

void countBinaryChoices(benchmark::State& state) {
  TempDir dir;
  writeFile(dir / "sentences", listedSentences(16));
  const bool haveNgt = runCommand("command -v irstlm").exitCode == 0;
  const RcPtr<dynatrans> k10 = binaryChoices(10);
  const RcPtr<dynatrans> k16 = binaryChoices(16);
  const RcPtr<dynatrans> k40 = binaryChoices(40);
  double k10Seconds = 0;
  double k16Seconds = 0;
  double k40Seconds = 0;
  double ngtSeconds = 0;
  for (auto _ : state) {
    k10Seconds += countSeconds(*k10);
    k16Seconds += countSeconds(*k16);
    k40Seconds += countSeconds(*k40);
    if (haveNgt) {
      ngtSeconds += secondsOf([&] {
        if (runCommand("irstlm ngt -i=" + dir / "sentences" + " -n=3 -gooout=y -o=" + dir / "ngt").exitCode != 0) {
          state.SkipWithError("ngt failed");
        }
      });
    }
  }
  state.counters["s_k40"] = {k40Seconds, benchmark::Counter::kAvgIterations};
  state.counters["vs_k10"] = k40Seconds / k10Seconds;
  if (haveNgt) {
    state.counters["s_ngt"] = {ngtSeconds, benchmark::Counter::kAvgIterations};
    state.counters["vs_ngt"] = k16Seconds / ngtSeconds;
  }
}

BENCHMARK(countBinaryChoices)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
