// "decoder-zarn" in a bin over a word loop of words of two to four phones, each phone one state, through the frames of
// utterances: a pause, a string of words, a pause.
//
// "vs_engine" is the time of a frame of the element, endpointing on ("trailing-silence" 300, a check every 90 ms),
// over that of the search alone on the same frames with the same settings, both in CPU time of this thread; the search
// alone takes its words and starts again where the element's endpointing ended an utterance, as the element does (a
// search that went on would find no word after the first utterance's end, and cost next to nothing). "vs_hclg" is
// the time of a frame of the element over hc with lg composed as the search goes, over that over the same graph made
// ahead as a ready hclg; "vs_minimised" the same over the graph that "pre-compose" makes, which is also minimised and
// so has far fewer states to search. "per_frame_us" is the time of a frame of the measured form.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <random>
#include <set>
#include <stdexcept>

#include "core/stream/memory_streams.h"
#include "model_builder/lexicon_models.h"
#include "search/lvcsr/search.h"
#include "search/result_rig.h"
#include "session/builtin_elements.h"
#include "support/lvcsr_models.h"
#include "support/search_models.h"
#include "support/streams.h"

namespace vrn::test {
namespace {

constexpr double kFrameMs = 15;

struct Model {
  RcPtr<CntrObj> names;
  std::vector<HandWord> words;
  std::string script;  // A letter a frame, as scriptedFrames reads it.
  std::vector<int16_t> frames;

  Model(int wordCount, int sentenceWords, int utterances = 1) {
    std::vector<std::string> phones;
    for (char c = 'a'; c <= 'z'; ++c) phones.emplace_back(1, c);
    RecordPtr<Names> made = makeNames(phones);
    std::mt19937 random(7);
    // No two words sound the same: the graph has one word end for all, and two words of one pronunciation would make
    // HC o LG a transducer that maps one sound to two words on a loop, which composing ahead refuses.
    std::set<std::vector<std::string>> spoken;
    for (int w = 0; w < wordCount; ++w) {
      HandWord& word = words.emplace_back();
      word.text = "w" + std::to_string(w);
      do {
        word.phones.clear();
        const int length = 2 + static_cast<int>(random() % 3);
        for (int p = 0; p < length; ++p) word.phones.push_back(phones[random() % phones.size()]);
      } while (!spoken.insert(word.phones).second);
    }
    for (int u = 0; u < utterances; ++u) {
      script += std::string(20, '.');
      for (int i = 0; i < sentenceWords; ++i) {
        for (const std::string& phone : words[random() % words.size()].phones) script += std::string(4, phone[0]);
      }
      script += std::string(40, '.');
    }
    frames = scriptedFrames(*made, script);
    names = makeObject(std::move(made));
  }

  const Names& namesOf() const { return *names->as<Names>(); }
  size_t frameCount() const { return script.size(); }
};

// One utterance of 40 words of a loop of 100, and four of 10 words, which the element's endpointing parts; a loop of 10
// for the lazy composition, which is costly at open beams.
const Model& model() {
  static const Model kModel(100, 40);
  return kModel;
}
const Model& fourUtterances() {
  static const Model kModel(100, 10, 4);
  return kModel;
}
const Model& smallModel() {
  static const Model kModel(10, 10);
  return kModel;
}

// The CPU time of this thread, which other work on a shared machine disturbs less than the time on the wall.
struct ThreadClock {
  using duration = std::chrono::nanoseconds;
  static duration now() {
    timespec at{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return std::chrono::seconds(at.tv_sec) + std::chrono::nanoseconds(at.tv_nsec);
  }
};

double seconds(ThreadClock::duration d) { return std::chrono::duration<double>(d).count(); }

enum class Form { Hclg, Lazy, Ahead };

// The element in a root bin over a form of the graph, fed a frame a push; answers the time of the pushes.
// `ends` receives the number of frames pushed when each utterance ended at an endpoint.
double elementSeconds(const Model& m, Form form, bool endpointing, size_t results = 1,
                      std::vector<size_t>* ends = nullptr) {
  ResultRig rig;
  rig.check(dataFlowMapSetting(rig.flow(), "names", Key::ConfigObject, nullptr));
  rig.set("names", m.names);
  BinBuilder::Settings settings = handDecoderSettings();
  if (endpointing) settings.emplace_back("trailing-silence", 300);
  rig.input("scores").add("decoder", "decoder-zarn", settings);
  if (form == Form::Hclg) {
    rig.check(dataFlowSetRef(rig.flow(), "decoder.hclg", handGraphStream(m.namesOf(), m.words)));
  } else {
    rig.check(dataFlowSetRef(rig.flow(), "decoder.hc", streamOf(*handHc(m.namesOf()))));
    rig.check(dataFlowSetRef(rig.flow(), "decoder.lg", streamOf(*handGraph(m.namesOf(), m.words, true))));
    if (form == Form::Ahead) rig.set("decoder.pre-compose", 1);
  }
  rig.connect("scores", "decoder");
  rig.endWith("decoder");
  rig.init();
  size_t pushed = 0;
  if (ends) rig.on("decoder.end", [&] { ends->push_back(pushed); });
  const size_t length = m.frames.size() / m.frameCount();
  std::vector<std::vector<int16_t>> frames;
  for (size_t f = 0; f < m.frameCount(); ++f) {
    frames.emplace_back(m.frames.begin() + static_cast<ptrdiff_t>(f * length),
                        m.frames.begin() + static_cast<ptrdiff_t>((f + 1) * length));
  }
  const auto start = ThreadClock::now();
  for (const std::vector<int16_t>& frame : frames) {
    ++pushed;
    rig.push(frame);
  }
  rig.finish();
  const double elapsed = seconds(ThreadClock::now() - start);
  if (rig.heard.size() != results) throw std::runtime_error("The element did not hear each utterance once.");
  return elapsed;
}

// The garbage, any and none-of-these models follow the states in a frame, each with the score that the element gives
// their likelihood of 0.00001: its natural log in Q10.
constexpr uint32_t kExtraModels = 3;
constexpr int16_t kExtraModelScore = -11789;

// The frames of a model with the scores of the extra models, handed to the search one after the other.
class RecordedFrames final : public FrameSource {
 public:
  RecordedFrames(const Model& m, uint32_t states) : frames_(m.frames), count_(states + kExtraModels) {
    length_ = m.frames.size() / m.frameCount();
    for (size_t f = 0; f < m.frameCount(); ++f) {
      std::fill_n(frames_.begin() + static_cast<ptrdiff_t>(f * length_ + states), kExtraModels, kExtraModelScore);
    }
    next_ = frames_.data();
  }
  uint32_t outputs() const override { return count_; }
  void fill(std::span<int16_t> scores, std::span<const uint8_t>) override {
    std::copy_n(next_, count_, scores.begin());
    next_ += length_;
  }

 private:
  std::vector<int16_t> frames_;
  uint32_t count_;
  size_t length_ = 0;
  const int16_t* next_ = nullptr;
};

// The search by itself, set up as the element sets it up, over the graph composed ahead. It takes the words of an
// utterance and starts again after each frame count in `ends`, where the element's endpointing ended one.
double engineSeconds(const Model& m, const std::vector<size_t>& ends = {}) {
  const Names& names = m.namesOf();
  const TransPtr graph = handGraph(names, m.words);
  ModelNames models;
  Owned<zarn_durations> durations;
  zarn_search* search = handSearch(*graph, names, kFrameMs, models, durations);
  RecordedFrames source(m, names.stateCount);
  size_t heard = 0;
  const auto utteranceEnd = [&] {
    zarn_search_finish(*graph, *search, 0);
    zarn_search_add_final_weights(*graph, *search);
    WordAlignment words;
    zarn_search_best_words(*graph, *search, words);
    heard += words.words.size();
  };
  const auto start = ThreadClock::now();
  auto end = ends.begin();
  for (size_t f = 0; f < m.frameCount(); ++f) {
    zarn_search_push_frame(*search, source);
    if (end != ends.end() && *end == f + 1) {
      utteranceEnd();
      zarn_search_set_graph(*search, *graph);
      ++end;
    }
  }
  utteranceEnd();
  const double elapsed = seconds(ThreadClock::now() - start);
  benchmark::DoNotOptimize(heard);
  zarn_search_free(search);
  return elapsed;
}

// The argument is the number of utterances.
void BM_ElementOverEngine(benchmark::State& state) {
  const auto utterances = static_cast<size_t>(state.range(0));
  const Model& m = utterances == 1 ? model() : fourUtterances();
  double element = 0;
  double engine = 0;
  for (auto _ : state) {
    std::vector<size_t> ends;
    element += elementSeconds(m, Form::Hclg, true, utterances, &ends);
    engine += engineSeconds(m, ends);
  }
  const double frames = static_cast<double>(m.frameCount() * state.iterations());
  state.counters["vs_engine"] = element / engine;
  state.counters["per_frame_us"] = element / frames * 1e6;
}
BENCHMARK(BM_ElementOverEngine)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// The argument is the number of words of the loop.
void BM_LazyOverComposed(benchmark::State& state) {
  static const Model kLarge(100, 10);
  const Model& m = state.range(0) == 10 ? smallModel() : kLarge;
  double lazy = 0;
  double ready = 0;
  double ahead = 0;
  for (auto _ : state) {
    lazy += elementSeconds(m, Form::Lazy, false);
    ready += elementSeconds(m, Form::Hclg, false);
    ahead += elementSeconds(m, Form::Ahead, false);
  }
  const double frames = static_cast<double>(m.frameCount() * state.iterations());
  state.counters["vs_hclg"] = lazy / ready;
  state.counters["vs_minimised"] = lazy / ahead;
  state.counters["per_frame_us"] = lazy / frames * 1e6;
}
BENCHMARK(BM_LazyOverComposed)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// What builds the graphs: `build_growth` is the CPU time that "config-zarn" takes to build LG and HC from a list of
// 1,000 two-word phrases over the time for 100; the two take turns, so that a change in the machine's load falls on
// both.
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
