// The builders of search networks, as their inputs grow.
//
// `buildHc`: HC for P phones over a lexicon's table (the phones, ".", ".pau" and the auxiliary symbols of a lexicon
// of P words), with triphone tables of three states (context-dependent, argument 1) or three named units per phone
// (context-free, argument 0). Timed from the name set and the table to the nano transducer. A context-dependent HC
// has some P^3 triphone loops, composed from H's start state of P^3 arcs against each of C's P^2 states;
// `ns_per_arc` stays level as P grows when each composed state reads only the H arcs that C's few labels meet, and
// would grow with P^2 if each read all of H's start state. A context-free one has P loops and no composition.
//
// `parseNlu`: the light NLU over a word sequence of N words and a grammar in which each word may be read as itself,
// as any word, or after an optional tag: 2^N interpretations after minimizing, of which the best 5 are kept.
// `peak_kb` is the most heap held during the parse; `walk_kb` the most held while the paths of a machine of 3^N
// paths of N steps are walked into a result of 5, which stays level because candidates are kept as their paths
// complete and the steps of finished paths are given back. The minimized composition itself is a view that grows
// with the interpretations it is asked for.
//
// The machine is shared with other builds and runs while these are measured.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/acoustic_names.h"
#include "support/counting_heap.h"
#include "wall_clock.h"
#include "zarn/base/symbol_table.h"
#include "zarn/graph/dynatrans.h"
#include "zarn/networks/hmm.h"
#include "zarn/networks/lexicon.h"
#include "zarn/networks/nlu.h"

namespace vrn::test {
namespace {

std::vector<std::string> phoneNames(uint32_t count) {
  std::vector<std::string> phones;
  for (uint32_t i = 0; i < count; ++i) phones.push_back("p" + std::to_string(i));
  return phones;
}

// A lexicon table: one word per phone, "w_i p_i p_i+1".
TransPtr lexiconOver(const std::vector<std::string>& phones) {
  std::string text;
  for (size_t i = 0; i < phones.size(); ++i) {
    text += "w" + std::to_string(i) + " " + phones[i] + " " + phones[(i + 1) % phones.size()] + "\n";
  }
  TransPtr l;
  zarn_lexicon_from_text(text, l, nullptr, nullptr, nullptr, 0, false);
  return l;
}

void buildHc(benchmark::State& state) {
  const auto count = static_cast<uint32_t>(state.range(0));
  const bool contextDependent = state.range(1) != 0;
  const std::vector<std::string> phones = phoneNames(count);
  RecordPtr<Names> names;
  if (contextDependent) {
    std::vector<std::string> withPause = phones;
    withPause.emplace_back(".");  // The pause mark of the lexicon is a phone of the context transducer.
    names = makeTriphoneNames(withPause, 3);
  } else {
    std::vector<UnitPhone> units;
    for (const std::string& phone : phones) units.push_back({phone});
    names = makeUnitNames(units);
  }
  const TransPtr l = lexiconOver(phones);
  double seconds = 0;
  uint64_t arcs = 0;
  for (auto _ : state) {
    seconds += secondsOf([&] {
      const TransPtr hc = zarn_am_hc_all_symbols(*names, l.get(), nullptr, l->inputSymbols(), false, false, 0);
      arcs = zarn_num_arcs(*hc);
    });
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["hc_arcs"] = static_cast<double>(arcs);
  state.counters["ms"] = 1e3 * seconds / runs;
  state.counters["ns_per_arc"] = 1e9 * seconds / runs / static_cast<double>(arcs);
}
BENCHMARK(buildHc)
    ->ArgsProduct({{6, 12, 18, 24}, {1}})
    ->ArgsProduct({{50, 200, 800, 3200}, {0}})
    ->Unit(benchmark::kMillisecond);

const char* const kEps = "\xCE\xB5";

RcPtr<dynatrans> nluGrammar(uint32_t n) {
  RcPtr<dynatrans> t = zarn_dynatrans_new();
  zarn_symtab& inputs = *t->inputSymbols();
  inputs.add("w");
  for (uint32_t i = 0; i < n; ++i) {
    zarn_add_arc(*t, 2 * i, 2 * i + 2, "w", "w", 0.25F * static_cast<float>(i % 3));
    zarn_add_arc(*t, 2 * i, 2 * i + 2, ".", ".", 0.5F);
    zarn_add_arc(*t, 2 * i, 2 * i + 1, kEps, "{ x", 0);
    zarn_add_arc(*t, 2 * i + 1, 2 * i + 2, ".", ".", 0.125F);
  }
  zarn_add_arc(*t, 2 * n, 2 * n + 1, kEps, "}", 0);
  zarn_add_final(*t, 2 * n + 1);
  return t;
}

void parseNlu(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const RcPtr<dynatrans> grammar = nluGrammar(n);
  const std::vector<std::string_view> words(n, "w");
  double seconds = 0;
  size_t peak = 0;
  {
    // The first composition makes what the process keeps for good.
    RcPtr<zarn_nlu_result> result;
    zarn_nlu_parse(words, *grammar, 5, result);
  }
  for (auto _ : state) {
    const CountingHeap heap;
    seconds += secondsOf([&] {
      RcPtr<zarn_nlu_result> result;
      zarn_nlu_parse(words, *grammar, 5, result);
      benchmark::DoNotOptimize(result->candidates().size());
    });
    peak = std::max(peak, heap.peakBytes());
  }

  RcPtr<dynatrans> fan = zarn_dynatrans_new();
  for (uint32_t i = 0; i < n; ++i) {
    for (const char* word : {"a", "b", "c"}) {
      zarn_add_arc(*fan, i, i + 1, (std::to_string(i) + " " + word).c_str(), word, 0.125F * static_cast<float>(i % 2));
    }
  }
  zarn_add_final(*fan, n);
  size_t walk = 0;
  {
    const CountingHeap heap;
    {
      zarn_nlu_result result(5);
      if (!zarn_nlu_paths(*fan, result).ok()) {
        state.SkipWithError("The walk of the fan failed.");
        return;
      }
    }
    walk = heap.peakBytes();
  }
  state.counters["interpretations"] = static_cast<double>(uint64_t{1} << n);
  state.counters["ms"] = 1e3 * seconds / static_cast<double>(state.iterations());
  state.counters["peak_kb"] = static_cast<double>(peak) / 1024;
  state.counters["walk_kb"] = static_cast<double>(walk) / 1024;
}
BENCHMARK(parseNlu)->DenseRange(4, 12, 2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
