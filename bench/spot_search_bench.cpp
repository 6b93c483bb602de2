// The phrase-spot frame step and the look for a hit, from 1 to 1,000 phrases of 24 states.
//
// "per_state" is the time for each state of the graph, "vs_10_phrases" its ratio to that of the 10-phrase run, and
// "allocations" counts those of a further stretch of frames once the search is warm.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

#include "search/spot/results.h"
#include "support/counting_heap.h"
#include "support/search_models.h"

namespace vrn::test {
namespace {

constexpr int kPhones = 120;
constexpr int kStatesPerPhrase = 24;
constexpr int kFrames = 1000;

class Listener {
 public:
  Listener(int phrases, float absBeam) {
    std::vector<std::string> phones;
    for (int phone = 0; phone < kPhones; ++phone) phones.push_back("p" + std::to_string(phone));
    names_ = makeNames(phones);

    // Three states make a phone.
    SearchBuilder builder(*names_);
    for (int phrase = 0; phrase < phrases; ++phrase) {
      WordSpec word{"w" + std::to_string(phrase)};
      for (int state = 0; state < kStatesPerPhrase; ++state) word.phones.push_back(phones[random_() % kPhones]);
      builder.addPhrase({word});
    }
    for (size_t state = 0; state < builder.states.size(); ++state) {
      if (state % 3 != 2) builder.states[state].phones.clear();
    }
    model_ = builder.build();
    buffers_ = SpotFrameBuffers(*spotFrameLayout(*model_));
    search_ = searchCreate(*model_, std::array<const Names*, 1>{names_.get()},
                           {.absBeam = absBeam,
                            .shortPenalty = std::exp(-5.5625f),
                            .longPenalty = std::exp(-3.0f),
                            .resultFlags = ResultFlag::Phones | ResultFlag::States,
                            .delay = ListeningDelay::ofMs(200)},
                           buffers_.spans());
    makeFrames(builder);
  }

  void listen() {
    for (const std::vector<int16_t>& frame : frames_) {
      std::ranges::copy(frame, buffers_.input.begin());
      searchProcessFrame(*search_);
      benchmark::DoNotOptimize(searchGetResult(*search_));
    }
  }

  const searchfV& search() const { return *search_; }

 private:
  // Noise, in which the first phrase is spoken once.
  void makeFrames(const SearchBuilder& builder) {
    for (int index = 0; index < kFrames; ++index) {
      std::vector<int16_t>& frame = frames_.emplace_back(model_->outputCount);
      for (int16_t& score : frame) score = static_cast<int16_t>(-2000 - static_cast<int>(random_() % 6000));
      if (index < 3 * kStatesPerPhrase) frame[builder.states[index / 3].model.output] = 0;
    }
  }

  std::mt19937 random_{1};
  RecordPtr<Names> names_;
  RecordPtr<searchfC> model_;
  SpotFrameBuffers buffers_;
  Owned<searchfV> search_;
  std::vector<std::vector<int16_t>> frames_;
};

template <int kAbsBeam>
void frameStep(benchmark::State& state) {
  static double reference = 0;
  Listener listener(static_cast<int>(state.range(0)), kAbsBeam);
  for (int warmUp = 0; warmUp < 3; ++warmUp) listener.listen();
  {
    CountingHeap heap;
    listener.listen();
    state.counters["allocations"] = static_cast<double>(heap.allocations());
  }

  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) listener.listen();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  const double states = static_cast<double>(listener.search().state().paths.size());
  const double perState = elapsed.count() / (static_cast<double>(state.iterations()) * kFrames * states);
  if (state.range(0) == 10) reference = perState;
  state.counters["per_state"] = perState;
  state.counters["peak_active"] = listener.search().state().maxActive / states;
  if (reference != 0) state.counters["vs_10_phrases"] = perState / reference;
}

// With the beam of 1000 no state is ever pruned.
BENCHMARK_TEMPLATE(frameStep, 1000)->Arg(10)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(frameStep, 30)->Arg(10)->Arg(1)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
