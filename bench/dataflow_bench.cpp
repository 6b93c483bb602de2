// What the engine itself costs: chains of elements that copy a few bytes and raise a handler on each call.
// `growth` is the time of one element call in a chain of 100 over that in a chain of 5, and should stay below 1.5.
// `allocations` counts those of a running chain, and should be 0.
#include <benchmark/benchmark.h>

#include <chrono>

#include "support/counting_heap.h"
#include "support/probe_element.h"

namespace vrn {
namespace {

class Chain {
 public:
  explicit Chain(int length) {
    std::vector<std::string> ends{"in"};
    for (int i = 0; i < length; ++i) model_.add(ends.emplace_back("e" + std::to_string(i)), "probe");
    ends.emplace_back("out");
    model_.chain(ends);

    const auto count = [this](Element&, const char*) {
      ++calls_;
      return DataFlowRC::Ok;
    };
    for (int i = 1; i <= length; ++i) {
      const std::string name = ends[i] + ".callback";
      model_.check(dataFlowSetHandler(model_.flow(), name.c_str(), makeHandler(count)));
    }
    model_.check(dataFlowSetChannelStream(model_.flow(), Direction::Out, "out", sink_));
    secondsPerCall();
  }

  double secondsPerCall() {
    calls_ = 0;
    const auto start = std::chrono::steady_clock::now();
    model_.check(dataFlowPush(model_.flow(), "in", bytes_, sizeof bytes_));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    streamRead(*sink_, bytes_, 1, sizeof bytes_);
    return elapsed.count() / static_cast<double>(calls_);
  }

 private:
  size_t calls_ = 0;
  char bytes_[1024] = {};
  RcPtr<ByteStream> sink_ = test::newQueue();
  BinBuilder model_ = test::probeRoot();
};

// The two take turns, and the best time of each counts, so that other load on the machine drops out.
void elementCall(benchmark::State& state) {
  Chain shortChain(5);
  Chain longChain(100);
  double bestShort = 1;
  double bestLong = 1;
  for ([[maybe_unused]] auto iteration : state) {
    bestShort = std::min(bestShort, shortChain.secondsPerCall());
    bestLong = std::min(bestLong, longChain.secondsPerCall());
  }
  state.counters["ns_of_5"] = bestShort * 1e9;
  state.counters["ns_of_100"] = bestLong * 1e9;
  state.counters["growth"] = bestLong / bestShort;

  const test::CountingHeap heap;
  longChain.secondsPerCall();
  state.counters["allocations"] = static_cast<double>(heap.allocations());
}
BENCHMARK(elementCall);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
