// The NLU elements against the engines that they wrap, per final result.
//
// - CrfElement/<words>: a final result of that many words through "spotfilter-crfpp"; "vs_tagger" is the element's
//   time over that of the tagger's parse of the same words alone, so what it adds shows above 1.
// - FastTextElement/<words>: the same for "spotfilter-fasttext" over the classifier's predict.
// - BertElement/<words>: the same for "spotfilter-bert" over the model's run alone, on the small generated model of
//   the tests (its time is the engine's, so the ratio shows what tokenizing and labelling add).
// - CrfTagger/<model>/<tokens>: the tagger alone; "per_token" should stay flat as the tokens grow (linear), and
//   "per_token_label2" flat between the models of 8 and 13 labels (quadratic in the labels).
// - NluMatch/<depth>: parsing an NLU list whose brackets nest that deep, each around one word, as the handler does for
//   each match; "per_label" should stay flat as the depth grows (linear).
//
// Of the time per result, "element_us" is the element's own (its engine's call included), "handler_us" that of the
// handler behind it, which reads the labels out, and "per_result_us" that of the whole push, both with the engine that
// moves the result between them; "engine_us" is the engine's call alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <sstream>

#include "core/container/keyed_values.h"
#include "dataflow/element/clock.h"
#include "nlu/crf/crf_model.h"
#include "nlu/fasttext/intent_model.h"
#include "search/filters/nlu_match.h"
#include "search/result_rig.h"
#include "support/paths.h"
#include "wall_clock.h"
#if ORRIVOX_WITH_ONNX
#include "nn/onnx/session.h"
#endif

namespace vrn::test {
namespace {

using Clock = std::chrono::steady_clock;

std::string dataFile(const std::string& name) { return readFile(sourcePath("tests/nlu/data/" + name)); }

RcPtr<CntrObj> streamOf(const std::string& bytes) {
  return makeKeyedStream("config", {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

std::span<const uint8_t> bytesOf(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Words of the CRF test sentences, drawn at random with a fixed seed.
std::vector<std::string> sentence(size_t count) {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> all;
    std::istringstream lines(dataFile("api-v1.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("text ")) {
        std::istringstream text(line.substr(line.find(": ") + 2));
        for (std::string word; text >> word;) all.push_back(word);
      }
    }
    return all;
  }();
  std::mt19937 random(static_cast<uint32_t>(count));
  std::vector<std::string> chosen(count);
  for (std::string& word : chosen) word = words[random() % words.size()];
  return chosen;
}

std::string joined(const std::vector<std::string>& words, char separator) {
  std::string text;
  for (const std::string& word : words) text += word + separator;
  if (separator == ' ' && !text.empty()) text.pop_back();
  return text;
}

ResultPtr resultOf(const std::vector<std::string>& words) {
  ResultPtr result = makeRc<DataFlowDecoderResult>();
  result->words = wordListNew(0);
  for (const std::string& word : words) result->words->segments.push_back({.label = String(word)});
  result->phrase = seglistJoinWords(*result->words);
  return result;
}

// One NLU element between an input and a handler.
struct Chain : ResultRig {
  Chain(const char* type, const BinBuilder::Settings& settings) {
    input("in").add("nlu", type, settings).connect("in", "nlu");
    endWith("nlu");
  }

  // Seconds per result, each result a fresh copy of the words.
  double secondsPer(const std::vector<std::string>& words, size_t rounds) {
    const uint64_t elementBefore = element("nlu").pushTimes.total;
    const uint64_t handlerBefore = element("out").pushTimes.total;
    Clock::duration total{};
    for (size_t i = 0; i < rounds; ++i) {
      const ResultPtr result = resultOf(words);
      const auto start = Clock::now();
      send(result);
      total += Clock::now() - start;
    }
    heard.clear();
    const auto perRound = [&](uint64_t ticks) {
      return static_cast<double>(ticks) / clockTicksPerSecond() / static_cast<double>(rounds);
    };
    elementSeconds = perRound(element("nlu").pushTimes.total - elementBefore);
    handlerSeconds = perRound(element("out").pushTimes.total - handlerBefore);
    return std::chrono::duration<double>(total).count() / static_cast<double>(rounds);
  }

  double elementSeconds = 0;  // Of the last secondsPer.
  double handlerSeconds = 0;
};

void report(benchmark::State& state, const Chain& chain, double perResult, double engine, const char* name) {
  state.counters["per_result_us"] = perResult * 1e6;
  state.counters["element_us"] = chain.elementSeconds * 1e6;
  state.counters["handler_us"] = chain.handlerSeconds * 1e6;
  state.counters["engine_us"] = engine * 1e6;
  state.counters[name] = chain.elementSeconds / engine;
}

constexpr size_t kRounds = 200;

void CrfElement(benchmark::State& state) {
  const std::vector<std::string> words = sentence(static_cast<size_t>(state.range(0)));
  const std::string bytes = dataFile("model");
  Chain chain("spotfilter-crfpp", {{"config", streamOf(bytes)}});
  std::string why;
  const auto model = crf::Model::fromBytes(bytesOf(bytes), why);
  crf::Tagger tagger(*model);
  const std::string lines = joined(words, '\n');
  double element = 0;
  double engine = 0;
  for (auto _ : state) {
    element = chain.secondsPer(words, kRounds);
    engine = secondsPer(kRounds, [&] { benchmark::DoNotOptimize(tagger.parse(lines)); });
  }
  report(state, chain, element, engine, "vs_tagger");
}
BENCHMARK(CrfElement)->Arg(5)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);

std::string trainedClassifier() {
  const std::string output = testing::TempDir() + "orrivox-nlu-bench";
  const CommandResult trained =
      runCommand("fasttext supervised -input '" + sourcePath("tests/nlu/data/intents.train") + "' -output '" + output +
                 "' -dim 10 -epoch 20 -bucket 100 -minCount 1 -thread 1 -seed 1 -verbose 0");
  if (trained.exitCode != 0) throw std::runtime_error(trained.err);
  return readFile(output + ".bin");
}

void FastTextElement(benchmark::State& state) {
  const std::vector<std::string> words = sentence(static_cast<size_t>(state.range(0)));
  const std::string bytes = trainedClassifier();
  Chain chain("spotfilter-fasttext", {{"config", streamOf(bytes)}});
  const auto model = nlu::IntentModel::fromBytes(bytesOf(bytes));
  const std::string text = joined(words, ' ');
  double element = 0;
  double engine = 0;
  for (auto _ : state) {
    element = chain.secondsPer(words, kRounds);
    engine = secondsPer(kRounds, [&] { benchmark::DoNotOptimize(model->predict(text, 0)); });
  }
  report(state, chain, element, engine, "vs_predict");
}
BENCHMARK(FastTextElement)->Arg(5)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);

#if ORRIVOX_WITH_ONNX
// Twelve one-letter words, each its own word piece.
struct LetterVocabulary {
  std::vector<std::string_view> words;
  std::vector<int32_t> starts;  // Of each word's pieces in `tokens`.
  std::vector<int32_t> tokens;  // With the bit that marks the first piece of a word.
};

LetterVocabulary letterVocabulary() {
  LetterVocabulary v;
  for (const char* word : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}) {
    v.words.emplace_back(word);
    v.starts.push_back(static_cast<int32_t>(v.tokens.size()));
    v.tokens.push_back(static_cast<int32_t>(0x80000000U | (1 + v.tokens.size())));
  }
  return v;
}

BinBuilder::Settings bertSettings(const std::string& model, int width, const LetterVocabulary& v) {
  return {{"config", streamOf(model)},
          {"context-width", width},
          {"intent", makeKeyedStringArray("intent", {{"x", "y", "z"}})},
          {"entity", makeKeyedStringArray("entity", {{"o", "p", "q", "r"}})},
          {"vocabulary", makeKeyedStringArray("vocabulary", v.words)},
          {"vocab-token-idx", makeKeyed("vocab-token-idx", v.starts)},
          {"tokens", makeKeyed("tokens", v.tokens)},
          {"sep-id", 13},
          {"intra-op-threads", 1},
          {"debug", 4}};
}

void must(OrtStatus* status) {
  if (const Status checked = onnxCheckStatus(status); !checked.ok()) {
    throw std::runtime_error(std::string(checked.message()));
  }
}

// The net of spotfilter-bert run alone, on inputs of `width` tokens.
class BareBert {
 public:
  BareBert(const std::string& model, int width) : ids_(width, 1), mask_(width, 1) {
    must(session_.open("bench", {.intraOpThreads = 1}, bytesOf(model), nullptr));
    const std::array<int64_t, 2> shape{1, width};
    must(session_.wrap(std::span(ids_), shape, idTensor_));
    must(session_.wrap(std::span(mask_), shape, maskTensor_));
  }

  void run() {
    const char* inputNames[] = {"input_ids", "attention_mask"};
    const char* outputNames[] = {"intent_logits", "slot_logits"};
    const std::array<const OrtValue*, 2> inputs{idTensor_.get(), maskTensor_.get()};
    outputs_ = {};
    must(session_.run(inputNames, inputs, outputNames, outputs_));
  }

 private:
  OnnxSession session_;
  std::vector<int64_t> ids_;
  std::vector<int64_t> mask_;
  OnnxValuePtr idTensor_;
  OnnxValuePtr maskTensor_;
  std::array<OnnxValuePtr, 2> outputs_;
};

void BertElement(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  const LetterVocabulary vocabulary = letterVocabulary();
  std::vector<std::string> words(count);
  for (size_t i = 0; i < count; ++i) words[i] = std::string(vocabulary.words[i % vocabulary.words.size()]);
  const std::string model = readFile(buildPath("tests/graphs/bert.onnx"));
  const auto width = static_cast<int>(count + 2);
  Chain chain("spotfilter-bert", bertSettings(model, width, vocabulary));

  const ResultPtr probe = resultOf(words);  // A chain that labelled nothing would time nothing.
  chain.send(probe);
  if (probe->nluLists.empty()) throw std::runtime_error("spotfilter-bert labelled nothing.");

  BareBert alone(model, width);
  double element = 0;
  double engine = 0;
  for (auto _ : state) {
    element = chain.secondsPer(words, kRounds);
    engine = secondsPer(kRounds, [&] { alone.run(); });
  }
  report(state, chain, element, engine, "vs_run");
}
BENCHMARK(BertElement)->Arg(5)->Arg(20)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

void CrfTagger(benchmark::State& state, const char* modelName) {
  const auto count = static_cast<size_t>(state.range(0));
  std::string why;
  const std::string bytes = dataFile(modelName);
  const auto model = crf::Model::fromBytes(bytesOf(bytes), why);
  crf::Tagger tagger(*model);
  const std::string lines = joined(sentence(count), '\n');
  for (auto _ : state) benchmark::DoNotOptimize(tagger.parse(lines));
  state.counters["labels"] = static_cast<double>(model->labelCount());
  state.counters["per_token"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  const double labels = static_cast<double>(model->labelCount());
  state.counters["per_token_label2"] =
      benchmark::Counter(static_cast<double>(count) * labels * labels,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(CrfTagger, bio, "model")->RangeMultiplier(4)->Range(4, 256)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(CrfTagger, bioes, "model-bioes")->RangeMultiplier(4)->Range(4, 256)->Unit(benchmark::kMicrosecond);

void NluMatchDepth(benchmark::State& state) {
  const auto depth = static_cast<size_t>(state.range(0));
  Owned<seglist> labels = wordListNew(0);
  for (size_t i = 0; i < depth; ++i) {
    labels->segments.push_back({.label = "{ slot"});
    labels->segments.push_back({.label = "word"});
  }
  for (size_t i = 0; i < depth; ++i) labels->segments.push_back({.label = "}"});
  for (auto _ : state) benchmark::DoNotOptimize(NluMatch(*labels).slots.size());
  state.counters["per_label"] =
      benchmark::Counter(static_cast<double>(labels->segments.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(NluMatchDepth)->Name("NluMatch")->RangeMultiplier(4)->Range(16, 4096)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
