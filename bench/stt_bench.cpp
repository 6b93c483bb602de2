// The speech-to-text engines: the n-gram reader, the beam step and the greedy decoder.
//
// - LmQuery/<model>: scoring the held-out words (state by state, as the search does) with the binary reader and
//   with a hash-map model of the same n-grams and backoffs; "vs_map" is the reader's time over the map's.
// - LmOpen/<model>: opening a model; "bytes" is its size, so that time against size shows opening does not scan.
// - BeamStep/<width>/<seconds>: the beam step over an utterance of random frames with 40 ms logit frames, without
//   and with a language model; "per_frame" is the time for each frame, "vs_greedy" its ratio to the greedy
//   decoder's read of the same frames, and "allocations" the heap blocks that each frame of a warm decoder takes
//   (what remains is the history of the paths that survive, which grows with the utterance). "Vocabulary" adds custom
//   words and wake words to the language model.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <random>
#include <sstream>
#include <unordered_map>

#include "stt/beam/ctc_beam_decoder.h"
#include "stt/greedy/ctc_greedy.h"
#include "support/counting_heap.h"
#include "support/paths.h"
#include "wall_clock.h"

namespace vrn::test {
namespace {

std::string dataPath(const std::string& name) { return sourcePath("tests/stt/data/kenlm/" + name); }

std::string readArpa(const std::string& name) {
  const std::string path = dataPath("arpa/" + name);
  if (name.ends_with(".xz")) return runCommand("xz -dc '" + path + "'").out;
  return readFile(path);
}

// N-grams keyed by their word indices, most recent first, as the reader's states hold them.
class MapModel {
 public:
  static constexpr int kMaxOrder = 5;
  using Key = std::array<uint32_t, kMaxOrder>;

  MapModel(const std::string& arpa, const LmqModel& lm) {
    std::istringstream lines(arpa);
    int section = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;
      if (line[0] == '\\') {
        section = line == "\\end\\" ? 0 : std::atoi(line.c_str() + 1);
        continue;
      }
      if (section == 0) continue;
      std::istringstream fields(line);
      float probability = 0;
      fields >> probability;
      std::vector<uint32_t> words(static_cast<size_t>(section));
      for (uint32_t& word : words) {
        std::string text;
        fields >> text;
        word = lmqWordIndex(lm, text);
      }
      float backoff = 0;
      fields >> backoff;
      Key key{};
      for (int i = 0; i < section; ++i) key[static_cast<size_t>(i)] = words[static_cast<size_t>(section - 1 - i)] + 1;
      entries_[key] = {probability, backoff};
    }
  }

  // The score of `word` after `history` (most recent first, `length` words).
  float score(const uint32_t* history, int length, uint32_t word) const {
    Key key{};
    key[0] = word + 1;
    for (int i = 0; i < length; ++i) key[static_cast<size_t>(i + 1)] = history[i] + 1;
    float backoffs = 0;
    for (int n = length + 1; n >= 1; --n) {
      Key gram{};
      std::copy_n(key.begin(), n, gram.begin());
      const auto found = entries_.find(gram);
      if (found != entries_.end()) return found->second.probability + backoffs;
      Key context{};
      std::copy_n(key.begin() + 1, n - 1, context.begin());
      const auto backoff = entries_.find(context);
      if (backoff != entries_.end()) backoffs += backoff->second.backoff;
    }
    return backoffs;
  }

 private:
  struct Hash {
    size_t operator()(const Key& key) const {
      uint64_t hash = kFnvOffsetBasis;
      for (const uint32_t word : key) hash = (hash ^ word) * kFnvPrime;
      return hash;
    }
  };
  struct Value {
    float probability;
    float backoff;
  };
  std::unordered_map<Key, Value, Hash> entries_;
};

std::vector<std::vector<std::string>> heldOutSentences() {
  std::vector<std::vector<std::string>> sentences;
  std::istringstream lines(readFile(dataPath("text/heldout.txt")));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string>& sentence = sentences.emplace_back();
    for (std::string word; words >> word;) sentence.push_back(word);
    sentence.push_back("</s>");
  }
  return sentences;
}

struct Fixture {
  const char* binary;
  const char* arpa;
};
const Fixture kModels[] = {{"small-o2-trie", "small-o2.arpa"},      {"small-o3-trie", "small-o3.arpa"},
                           {"small-o4-trie", "small-o4.arpa.xz"},   {"small-o5-trie", "small-o5.arpa.xz"},
                           {"medium-o5-trie", "medium-o5.arpa.xz"}, {"medium-o5-trie-q8b8-a22", "medium-o5.arpa.xz"}};

using IdSentences = std::vector<std::vector<uint32_t>>;

// The summed scores of the sentences, each from the start state, through the trie reader.
float readerTotal(const LmqModel& lm, const IdSentences& sentences) {
  float total = 0;
  for (const auto& sentence : sentences) {
    LmqState context;
    lmqBeginState(lm, context);
    for (const uint32_t word : sentence) {
      LmqState next;
      total += lmqScore(lm, context, word, next);
      context = next;
    }
  }
  return total;
}

// The same through the hashed map, whose context, most recent word first, is kept in place as the reader's state is.
float mapTotal(const MapModel& map, uint32_t begin, int order, const IdSentences& sentences) {
  float total = 0;
  for (const auto& sentence : sentences) {
    std::array<uint32_t, MapModel::kMaxOrder> recent{begin};
    int length = 1;
    for (const uint32_t word : sentence) {
      total += map.score(recent.data(), std::min(length, order - 1), word);
      std::copy_backward(recent.begin(), recent.end() - 1, recent.end());
      recent[0] = word;
      length = std::min(length + 1, MapModel::kMaxOrder);
    }
  }
  return total;
}

void LmQuery(benchmark::State& state, Fixture fixture) {
  const std::string bytes = readFile(dataPath("binary/") + fixture.binary + ".bin");
  const Owned<LmqModel> lm = lmqAllocModel({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  const MapModel map(readArpa(fixture.arpa), *lm);
  const int order = static_cast<int>(lmqInfo(*lm).order);
  IdSentences sentences;
  for (const auto& words : heldOutSentences()) {
    std::vector<uint32_t>& indices = sentences.emplace_back();
    for (const std::string& word : words) indices.push_back(lmqWordIndex(*lm, word));
  }
  size_t words = 0;
  for (const auto& sentence : sentences) words += sentence.size();

  auto reader = [&] { benchmark::DoNotOptimize(readerTotal(*lm, sentences)); };
  auto hashed = [&] { benchmark::DoNotOptimize(mapTotal(map, lm->beginIndex, order, sentences)); };
  for (auto _ : state) reader();
  const double readerSeconds = secondsPer(20, reader);
  const double mapSeconds = secondsPer(20, hashed);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * words));
  state.counters["vs_map"] = readerSeconds / mapSeconds;
  state.counters["ns_per_word"] = readerSeconds * 1e9 / static_cast<double>(words);
}

void LmOpen(benchmark::State& state, const char* name) {
  const std::string bytes = readFile(dataPath("binary/") + name + ".bin");
  for (auto _ : state) {
    benchmark::DoNotOptimize(lmqAllocModel({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
}

const std::vector<std::string_view>& tokenTexts() {
  static const std::vector<std::string> tokens = [] {
    std::vector<std::string> list;
    std::istringstream lines(readFile(dataPath("text/tokens.list")));
    for (std::string line; std::getline(lines, line);) list.push_back(line);
    return list;
  }();
  static const std::vector<std::string_view> views(tokens.begin(), tokens.end());
  return views;
}

// Frames in which a random token, or the blank, stands out of the noise.
std::vector<float> randomFrames(size_t frames, size_t width) {
  std::mt19937 random(11);
  std::normal_distribution<float> noise(0, 1.5f);
  std::vector<float> tensor(frames * width);
  for (size_t f = 0; f < frames; ++f) {
    for (size_t i = 0; i < width; ++i) tensor[f * width + i] = noise(random);
    tensor[f * width + random() % width] += 5;
  }
  return tensor;
}

// Custom words and wake words that the token vocabulary spells, so that matches start, go on and complete.
constexpr std::string_view kCustomLines[] = {"New York, new york", "Nina Simone", "Minutes, minutes", "Ten, ten",
                                             "Miles Davis"};
constexpr std::string_view kWakeLines[] = {"wake up", "phone"};

enum class Search { NoLm, Lm, Vocabulary };

BeamParameters beamParameters(int32_t width) {
  BeamParameters p;
  p.maxBeamWidth = width;
  p.pruneLog = 10;
  p.alpha = 0.5f;
  p.beta = 1;
  p.topN = 8;
  p.wordLevel = 1;
  return p;
}

// Random frames of the token vocabulary through new beam decoders of one kind of search.
class BeamRun {
 public:
  BeamRun(Search search, int32_t width, size_t frames)
      : search_(search),
        tokens_(tokenTexts()),
        values_(tokens_.size() + 1),
        tensor_(randomFrames(frames, values_)),
        model_(readFile(dataPath("binary/tokens-o3-trie.bin"))),
        parameters_(beamParameters(width)) {}

  // Feeds the first `count` frames to a new decoder; `timed` is handed the feeding, to run it.
  void utterance(size_t count, auto&& timed) const {
    const std::span<const uint8_t> lm =
        search_ != Search::NoLm
            ? std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(model_.data()), model_.size())
            : std::span<const uint8_t>();
    CtcBeamDecoder decoder(lm, "\u2581", 3);
    decoder.setVocabulary(tokens_);
    uint64_t id = 0;
    if (search_ == Search::Vocabulary) {
      const Vector<String> custom(std::begin(kCustomLines), std::end(kCustomLines));
      const Vector<String> wake(std::begin(kWakeLines), std::end(kWakeLines));
      decoder.createNewBeamWithCustomVocabOrWakeWords("main", parameters_, custom, wake, id);
    } else {
      decoder.createBeam("main", parameters_, id);
    }
    decoder.resetBeam(id);
    std::vector<double> frame(values_);
    timed([&] {
      for (size_t f = 0; f < count; ++f) {
        std::copy_n(tensor_.begin() + static_cast<ptrdiff_t>(f * values_), values_, frame.begin());
        decoder.consumeLogit(id, frame, f);
      }
    });
  }

  // The blocks that a frame takes once the decoder is warm: those of an utterance of up to 500 frames less those of
  // one of half as many, over the difference.
  double allocationsPerFrame(size_t frames) const {
    const auto blocks = [&](size_t count) {
      CountingHeap heap;
      utterance(count, [](auto&& feed) { feed(); });
      return heap.allocations();
    };
    const size_t counted = std::min<size_t>(frames, 500);
    return static_cast<double>(blocks(counted) - blocks(counted / 2)) / static_cast<double>(counted - counted / 2);
  }

  // The greedy decoder's time for all the frames.
  double greedySeconds(size_t frames) const {
    return secondsPer(20, [&] {
      CtcGreedyBuffer buffer;
      buffer.append(tensor_, values_, 0, frames, tokens_.size());
      benchmark::DoNotOptimize(buffer.tokens().data());
    });
  }

 private:
  Search search_;
  const std::vector<std::string_view>& tokens_;
  size_t values_;
  std::vector<float> tensor_;
  std::string model_;
  BeamParameters parameters_;
};

void BeamStep(benchmark::State& state, Search search) {
  const auto frames = static_cast<size_t>(state.range(1)) * 25;
  const BeamRun run(search, static_cast<int32_t>(state.range(0)), frames);
  double beamSeconds = 0;
  for (auto _ : state) {
    run.utterance(frames, [&](auto&& feed) { beamSeconds += secondsOf(feed); });
  }
  const double allocations = run.allocationsPerFrame(frames);
  const double greedySeconds = run.greedySeconds(frames);
  const double perFrame = beamSeconds / static_cast<double>(state.iterations()) / static_cast<double>(frames);
  state.counters["per_frame_us"] = perFrame * 1e6;
  state.counters["vs_greedy"] = perFrame / (greedySeconds / static_cast<double>(frames));
  state.counters["allocations"] = allocations;
}

void beamArguments(benchmark::internal::Benchmark* benchmark) {
  for (const int width : {4, 16, 64}) {
    for (const int seconds : {10, 60, 600}) benchmark->Args({width, seconds});
  }
  benchmark->Unit(benchmark::kMillisecond)->Iterations(1);
}

[[maybe_unused]] const bool kRegistered = [] {
  for (const Fixture& fixture : kModels) {
    benchmark::RegisterBenchmark((std::string("LmQuery/") + fixture.binary).c_str(), LmQuery, fixture);
  }
  for (const char* name : {"tiny-o20-trie", "tokens-o3-trie", "small-o3-trie", "small-o5-trie", "medium-o5-trie"}) {
    benchmark::RegisterBenchmark((std::string("LmOpen/") + name).c_str(), LmOpen, name);
  }
  beamArguments(benchmark::RegisterBenchmark("BeamStep/NoLm", BeamStep, Search::NoLm));
  beamArguments(benchmark::RegisterBenchmark("BeamStep/Lm", BeamStep, Search::Lm));
  beamArguments(benchmark::RegisterBenchmark("BeamStep/Vocabulary", BeamStep, Search::Vocabulary));
  return true;
}();

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
