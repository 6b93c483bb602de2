// The LVCSR decoder's graphs and what builds them. `build_growth` is the CPU time that "config-zarn" takes to build
// LG and HC from a list of 1,000 two-word phrases over the time for 100; the two take turns, so that a change in the
// machine's load falls on both.
#include <benchmark/benchmark.h>

#include <ctime>
#include <random>

#include "core/stream/memory_streams.h"
#include "model_builder/lexicon_models.h"
#include "session/builtin_elements.h"
#include "support/search_models.h"
#include "support/streams.h"

namespace vrn::test {
namespace {

constexpr int kPhones = 40;
constexpr int kFewPhrases = 100;
constexpr int kGrowth = 10;

// Two words a phrase, each of three to seven phones.
struct PhraseList {
  explicit PhraseList(int count) {
    std::mt19937 random(1);
    for (int word = 0; word < 2 * count; ++word) {
      SpokenWord& entry = words.emplace_back(SpokenWord{"w" + std::to_string(word), {{}}});
      for (size_t length = 3 + random() % 5; length != 0; --length) {
        entry.pronunciations[0].push_back("p" + std::to_string(random() % kPhones));
      }
      text += entry.text + (word % 2 == 0 ? " " : "\n");
    }
  }

  std::vector<SpokenWord> words;
  std::string text;
};

// A bin holding the name set and a "config-zarn" over the models of the words.
ModelBuilder builderFor(const PhraseList& list, const RcPtr<CntrObj>& names) {
  ModelBuilder model("bench");
  model.check(dataFlowMapSetting(model.flow(), "names", Key::ConfigObject, nullptr));
  model.set("names", names);
  BinBuilder::Settings settings = lexiconModelSettings(list.words);
  settings.emplace_back("names-key", ".names");
  model.add("config", "config-zarn", settings);
  return model;
}

void buildGrowth(benchmark::State& state) {
  dataFlowRegisterAll();
  std::vector<std::string> phones{"."};
  for (int phone = 0; phone < kPhones; ++phone) phones.push_back("p" + std::to_string(phone));
  const RcPtr<CntrObj> names = makeObject(makeNames(phones));
  const PhraseList few(kFewPhrases);
  const PhraseList many(kGrowth * kFewPhrases);
  ModelBuilder fewModel = builderFor(few, names);
  ModelBuilder manyModel = builderFor(many, names);
  const auto msToBuild = [&](ModelBuilder& model, const PhraseList& list) {
    const RcPtr<ByteStream> text = streamFromCircularBuffer(list.text.size() + 1, list.text.size() + 1);
    streamWriteAll(*text, list.text);
    const std::clock_t start = std::clock();
    if (failed(dataFlowSetRef(model.flow(), "config.phrases-stream", text))) state.SkipWithError("build failed");
    return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  };

  double fewMs = 0;
  double manyMs = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < kGrowth; ++turn) fewMs += msToBuild(fewModel, few) / kGrowth;
    manyMs += msToBuild(manyModel, many);
  }
  state.counters["ms_1000_phrases"] = {manyMs, benchmark::Counter::kAvgIterations};
  state.counters["build_growth"] = manyMs / fewMs;
}

BENCHMARK(buildGrowth)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
