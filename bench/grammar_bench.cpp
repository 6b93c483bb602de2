// From grammar text to a search model, for lists of two-word phrases. `vs_100_phrases` is the CPU time for 1,000 over
// that for 100. The two take turns, so that a change in the machine's load falls on both.
//
// The LG of an LVCSR search from phrase lists and chains of rules, as "config-zarn" builds it, for 1,000 and for
// 50,000 phrases or 1,000 and 10,000 rules. `vs_few` is the CPU time per phrase or rule with many over that with few:
// about 1 when the build grows linearly. The peak memory of the process is in `peak_mb`, and the size of the LG built
// from many in `lg_mb`.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <ctime>
#include <random>

#include "grammar/phonology/rule_set.h"
#include "grammar/text/predictor.h"
#include "grammar/text/text_norm.h"
#include "grammar/transducer/lexicon_text.h"
#include "grammar/transducer/search_graphs.h"
#include "model_builder/lexicon_models.h"
#include "speech/names.h"
#include "support/grammars.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

constexpr int kPhones = 40;
constexpr int kFewPhrases = 100;
constexpr int kGrowth = 10;

struct PhraseList {
  PhraseList(int count, const std::vector<std::string>& phones) {
    std::mt19937 random(1);
    for (int word = 0; word < 2 * count; ++word) {
      Pronounced& entry = lexicon.emplace_back(Pronounced{"w" + std::to_string(word), ""});
      for (size_t length = 3 + random() % 5; length != 0; --length) {
        entry.pronunciation += phones[random() % kPhones] + " ";
      }
      grammar += (word % 2 == 0 ? " | " : " ") + entry.word;
    }
    grammar += "; prior: $g -1200; garbage: $g 500;";
  }

  std::vector<Pronounced> lexicon;
  std::string grammar = "g =";
};

void compilePhrases(benchmark::State& state) {
  std::vector<std::string> phones(kPhones);
  for (int phone = 0; phone < kPhones; ++phone) phones[phone] = "p" + std::to_string(phone);
  const auto names = makeNames(phones);
  const std::array<const Names*, 1> sets{names.get()};
  const auto msToCompile = [&](const PhraseList& list) {
    grammarError error;
    const std::clock_t start = std::clock();
    if (!compileSearch(list.grammar, list.lexicon, sets, error)) state.SkipWithError(error.text.c_str());
    return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  };

  const PhraseList few(kFewPhrases, phones);
  const PhraseList many(kGrowth * kFewPhrases, phones);
  double fewMs = 0;
  double manyMs = 0;
  for (auto _ : state) {
    for (int turn = 0; turn < kGrowth; ++turn) fewMs += msToCompile(few) / kGrowth;
    manyMs += msToCompile(many);
  }
  state.counters["ms_1000_phrases"] = {manyMs, benchmark::Counter::kAvgIterations};
  state.counters["vs_100_phrases"] = manyMs / fewMs;
}

BENCHMARK(compilePhrases)->Iterations(5)->Unit(benchmark::kMillisecond);

constexpr int kWords = 200;
constexpr int kLexiconPhones = 20;

// A lexicon of `kWords` words of three to five phones, and the tools that "config-zarn" builds LG with.
struct LexiconTools {
  LexiconTools() {
    std::vector<std::string> phones{"."};
    for (int phone = 0; phone < kLexiconPhones; ++phone) phones.push_back("p" + std::to_string(phone));
    std::mt19937 random(2);
    std::vector<SpokenWord> words;
    for (int word = 0; word < kWords; ++word) {
      std::vector<std::string> sounds;
      for (size_t length = 3 + random() % 3; length != 0; --length)
        sounds.push_back(phones[1 + random() % kLexiconPhones]);
      words.push_back({"w" + std::to_string(word), {sounds}});
    }
    models = buildLexiconModels(words);
    names = makeNames(phones);
    predictor = pronunCreate(*models.pronunciation, nullptr, nullptr);
    normaliser = textNormCreate(*models.textNormalization);
    rules = *phoneRuleSetCreate(*models.phonology, std::nullopt, {});
    static_cast<void>(phoneRuleSetBindNames(rules.get(), names.get()));
  }

  PronunciationTools tools() const { return {predictor.get(), rules.get(), names.get(), normaliser.get()}; }

  LexiconModels models;
  RecordPtr<Names> names;
  Owned<pronunOb> predictor;
  Owned<textNormOb> normaliser;
  Owned<phoneRules> rules;
};

// `count` phrases of two to four words, parted by `separator`.
std::string phraseList(int count, const char* separator) {
  std::mt19937 random(3);
  std::string text;
  for (int phrase = 0; phrase < count; ++phrase) {
    for (size_t length = 2 + random() % 3; length != 0; --length) text += "w" + std::to_string(random() % kWords) + " ";
    text += separator;
  }
  return text;
}

// `count` rules, each a word and the rule before it, then the grammar.
std::string ruleChain(int count) {
  std::string text = "r0 = w0;";
  for (int rule = 1; rule < count; ++rule) {
    text +=
        "r" + std::to_string(rule) + " = w" + std::to_string(rule % kWords) + " $r" + std::to_string(rule - 1) + ";";
  }
  return text + "g = $r" + std::to_string(count - 1) + ";";
}

// `lgBytes` receives the size of the LG that was built.
double msToBuild(benchmark::State& state, const LexiconTools& lexicon, const std::string& text, bool phrases,
                 double& lgBytes) {
  const std::clock_t start = std::clock();
  String grammar(text);
  if (phrases && !phrasesToGrammar("phrases-stream", text, grammar).ok()) state.SkipWithError("no phrases");
  TransPtr lg;
  LgReport report;
  const Status built = buildLg(grammar, lexicon.tools(), {}, lg, report);
  if (!built.ok()) state.SkipWithError(std::string(built.message()).c_str());
  lgBytes = lg ? static_cast<double>(lg->memorySize()) : 0;
  return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// state.range(0): 0 phrases parted by ";", 1 phrases one a line, 2 a chain of rules.
void configZarnLg(benchmark::State& state) {
  const LexiconTools lexicon;
  const int form = static_cast<int>(state.range(0));
  const int few = 1000;
  const int many = form == 2 ? 10000 : 50000;
  const auto textOf = [form](int count) {
    return form == 2 ? ruleChain(count) : phraseList(count, form == 0 ? ";" : "\n");
  };
  const std::string fewText = textOf(few);
  const std::string manyText = textOf(many);
  double fewMs = 0;
  double manyMs = 0;
  double lgBytes = 0;
  for (auto _ : state) {
    fewMs += msToBuild(state, lexicon, fewText, form != 2, lgBytes);
    manyMs += msToBuild(state, lexicon, manyText, form != 2, lgBytes);
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["ms_few"] = fewMs / rounds;
  state.counters["ms_many"] = manyMs / rounds;
  state.counters["vs_few"] = (manyMs / many) / (fewMs / few);
  state.counters["peak_mb"] = peakMegabytes();
  state.counters["text_kb"] = static_cast<double>(manyText.size()) / 1024;
  state.counters["lg_mb"] = lgBytes / (1024 * 1024);
}
BENCHMARK(configZarnLg)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
