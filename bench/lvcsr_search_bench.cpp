// The LVCSR search over word loops of 100, 1,000 and 10,000 words, each of two to four random phones of three states,
// through frames in which a random sentence is spoken in noise, at absolute beams from 1,000 to 30,000 tokens.
//
// "per_arc" is the time for each arc that the search looked at (tokens made, and arcs that the acoustic threshold
// refused), "vs_flat" its ratio to the time per arc of a plain Viterbi over flat arrays of the same graph, run in the
// same process, "per_frame_us" the time of a frame, and "allocations" counts those of a further stretch of warm frames
// under a memory budget; "failures" counts the passes that ran out of room in that budget.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <random>

#include "search/lvcsr/search.h"
#include "support/counting_heap.h"
#include "zarn/graph/dynatrans.h"

namespace vrn::test {
namespace {

constexpr uint32_t kPhones = 40;
constexpr uint32_t kModels = 3 * kPhones;
constexpr int kFramesPerState = 3;
constexpr int kSentenceWords = 6;
constexpr float kRelativeBeam = 20;  // In natural-log units; the absolute beam is the one that is varied.

class Frames final : public FrameSource {
 public:
  explicit Frames(const std::vector<std::vector<int16_t>>& frames) : frames_(frames) {}
  uint32_t outputs() const override { return kModels; }
  void fill(std::span<int16_t> scores, std::span<const uint8_t>) override {
    std::ranges::copy(frames_[next_++ % frames_.size()], scores.begin());
  }

 private:
  const std::vector<std::vector<int16_t>>& frames_;
  size_t next_ = 0;
};

struct WordLoop {
  RcPtr<dynatrans> graph;
  std::vector<std::vector<uint32_t>> words;  // Models of each word.
  std::vector<std::vector<int16_t>> frames;
  ModelNames names;
  uint32_t base = 0;

  explicit WordLoop(uint32_t count) {
    std::mt19937 random(count);
    RcPtr<zarn_symtab> inputs = zarn_symtab_new(kModels + 8);
    inputs->add("\xCE\xB5#0");
    base = static_cast<uint32_t>(inputs->count());
    inputs->setNumericBase(base);
    for (uint32_t m = 0; m < kModels; ++m) inputs->add(std::to_string(m));
    RcPtr<zarn_symtab> outputs = zarn_symtab_new(count + 4);
    graph = zarn_dynatrans_new(inputs.get(), outputs.get());
    uint32_t next = 1;
    for (uint32_t w = 0; w < count; ++w) {
      const uint32_t word = outputs->add("w" + std::to_string(w));
      std::vector<uint32_t>& models = words.emplace_back();
      const uint32_t phones = 2 + static_cast<uint32_t>(random() % 3);
      for (uint32_t p = 0; p < phones; ++p) {
        const uint32_t phone = static_cast<uint32_t>(random() % kPhones);
        for (uint32_t s = 0; s < 3; ++s) models.push_back(3 * phone + s);
      }
      uint32_t from = 0;
      for (size_t i = 0; i < models.size(); ++i) {
        graph->addArcIds(from, next, base + models[i], i == 0 ? word : 0, i == 0 ? 5.0F : 0.0F);
        from = next++;
      }
      graph->addArcIds(from, 0, 2, 0, 0);  // The word's end, back to the loop.
    }
    graph->addFinal(0);
    names.states = kModels;
    for (uint32_t m = 0; m < kModels; ++m) names.names.emplace_back(("m" + std::to_string(m)).c_str());

    // Noise, and in it a sentence: each state of each word scores best for a few frames.
    std::uniform_int_distribution<int> noise(-8000, -2000);
    const auto frame = [&](int best) {
      std::vector<int16_t>& scores = frames.emplace_back(kModels);
      for (int16_t& score : scores) score = static_cast<int16_t>(noise(random));
      if (best >= 0) scores[static_cast<size_t>(best)] = static_cast<int16_t>(-200 - random() % 300);
    };
    for (int t = 0; t < 10; ++t) frame(-1);
    for (int i = 0; i < kSentenceWords; ++i) {
      for (const uint32_t model : words[random() % count]) {
        for (int t = 0; t < kFramesPerState; ++t) frame(static_cast<int>(model));
      }
    }
    for (int t = 0; t < 10; ++t) frame(-1);
  }
};

// A plain Viterbi over the same graph in flat arrays: every state in every frame, no beam, no tokens. Emitting arcs
// lead from the loop state or a word's state to the next; reserved arcs lead back to the loop state.
class FlatViterbi {
 public:
  explicit FlatViterbi(const WordLoop& loop) : base_(loop.base) {
    const auto& graph = *loop.graph;
    const auto states = static_cast<uint32_t>(zarn_num_states(graph));
    first_.push_back(0);
    for (uint32_t s = 0; s < states; ++s) {
      for (const uint32_t arc : zarn_arcs_out(graph, s)) {
        target_.push_back(zarn_arc_next_state(graph, arc));
        input_.push_back(zarn_arc_ilabel(graph, arc));
        weight_.push_back(-zarn_arc_weight(graph, arc));
      }
      first_.push_back(static_cast<uint32_t>(target_.size()));
    }
    model_.assign(states, 0);
    for (size_t a = 0; a < target_.size(); ++a) {
      if (input_[a] >= base_) model_[target_[a]] = input_[a] - base_;
    }
    old_.assign(states, -std::numeric_limits<float>::infinity());
    new_ = old_;
  }

  uint64_t run(const std::vector<std::vector<int16_t>>& frames) {
    std::ranges::fill(old_, -std::numeric_limits<float>::infinity());
    old_[0] = 0;
    uint64_t arcs = 0;
    const auto states = static_cast<uint32_t>(model_.size());
    for (const std::vector<int16_t>& frame : frames) {
      for (uint32_t s = 0; s < states; ++s) new_[s] = s == 0 ? -std::numeric_limits<float>::infinity() : old_[s];
      for (uint32_t s = 0; s < states; ++s) {
        for (uint32_t a = first_[s]; a < first_[s + 1]; ++a) {
          if (input_[a] < base_) continue;
          new_[target_[a]] = std::max(new_[target_[a]], old_[s] + weight_[a]);
        }
        arcs += first_[s + 1] - first_[s];
      }
      for (uint32_t s = 1; s < states; ++s) new_[s] += static_cast<float>(frame[model_[s]]) / 1024;
      for (uint32_t s = 0; s < states; ++s) {
        for (uint32_t a = first_[s]; a < first_[s + 1]; ++a) {
          if (input_[a] < base_) new_[target_[a]] = std::max(new_[target_[a]], new_[s] + weight_[a]);
        }
      }
      std::swap(old_, new_);
    }
    benchmark::DoNotOptimize(old_.data());
    return arcs;
  }

 private:
  uint32_t base_;
  std::vector<uint32_t> first_, target_, input_, model_;
  std::vector<float> weight_, old_, new_;
};

struct SearchDeleter {
  void operator()(zarn_search* search) const { zarn_search_free(search); }
};

// The arcs that a run of the search looked at.
uint64_t decode(zarn_search& search, FrameSource& source, size_t frames) {
  const uint64_t before = search.tokens_created + search.acousticPruned;
  zarn_search_set_graph(search, *search.graph);
  for (size_t t = 0; t < frames; ++t) zarn_search_push_frame(search, source);
  zarn_search_finish(*search.graph, search, 0);
  return search.tokens_created + search.acousticPruned - before;
}

void search(benchmark::State& state) {
  const auto words = static_cast<uint32_t>(state.range(0));
  const auto beam = static_cast<uint64_t>(state.range(1));
  static std::map<uint32_t, WordLoop> loops;
  WordLoop& loop = loops.try_emplace(words, words).first->second;
  Frames source(loop.frames);

  std::unique_ptr<zarn_search, SearchDeleter> search(
      zarn_search_new_budget(*loop.graph, nullptr, 256 << 20, 1, &loop.names, 10, nullptr, 0, 0, 0, 1));
  search->abs_beam_width = beam;
  search->rel_beam_width = kRelativeBeam;
  zarn_search_seed(*search, *loop.graph);
  decode(*search, source, loop.frames.size());
  {
    CountingHeap heap;
    decode(*search, source, loop.frames.size());
    state.counters["allocations"] = static_cast<double>(heap.allocations());
  }

  uint64_t arcs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) arcs += decode(*search, source, loop.frames.size());
  const std::chrono::duration<double> searched = std::chrono::steady_clock::now() - start;

  FlatViterbi flat(loop);
  uint64_t flatArcs = 0;
  const auto flatStart = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) flatArcs += flat.run(loop.frames);
  const std::chrono::duration<double> plain = std::chrono::steady_clock::now() - flatStart;

  const double perArc = searched.count() * 1e9 / static_cast<double>(arcs);
  state.counters["words"] = words;
  state.counters["beam"] = static_cast<double>(beam);
  state.counters["per_arc"] = perArc;
  state.counters["vs_flat"] = perArc / (plain.count() * 1e9 / static_cast<double>(flatArcs));
  // Passes that ran out of room under the budget and shed tokens: a run with any did less than its beam asks.
  uint64_t failures = 0;
  for (const uint64_t count : search->failures) failures += count;
  state.counters["failures"] = static_cast<double>(failures);
  state.counters["per_frame_us"] =
      searched.count() * 1e6 / (static_cast<double>(state.iterations()) * static_cast<double>(loop.frames.size()));
}

BENCHMARK(search)->ArgsProduct({{100, 1000, 10000}, {1000, 3000, 10000, 30000}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
