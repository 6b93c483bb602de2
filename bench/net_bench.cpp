// One frame through a 440-256-256-256-120 acoustic net, against a memcpy of its weights: a frame has to read them all,
// so that is the natural unit. The counter `x_memcpy` is the ratio, and for 8-bit weights it should stay below 3.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "nn/convert/dnn_convert.h"
#include "nn/engine/simd.h"
#include "support/counting_heap.h"
#include "support/random_nets.h"

namespace vrn {
namespace {

Owned<DnnNet> acousticNet(DnnNetKind kind) {
  return dnnConvert(*dnnInit(test::randomAcousticNet({440, 256, 256, 256, 120})), kind);
}

// Of one call, once the data is in the cache.
double secondsPerWarmCall(auto work) {
  constexpr int kCalls = 16;
  work();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) {
    work();
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

// The two take turns, and the best time of each counts, so that other load on the machine drops out.
void compareWithCopy(benchmark::State& state, std::span<const std::byte> weights, auto work) {
  std::vector<std::byte> copy(weights.size());
  benchmark::DoNotOptimize(copy.data());
  double bestWork = 1;
  double bestCopy = 1;
  for ([[maybe_unused]] auto iteration : state) {
    bestWork = std::min(bestWork, secondsPerWarmCall(work));
    bestCopy =
        std::min(bestCopy, secondsPerWarmCall([&] { std::memcpy(copy.data(), weights.data(), weights.size()); }));
  }
  state.counters["us"] = bestWork * 1e6;
  state.counters["x_memcpy"] = bestWork / bestCopy;
}

std::span<const std::byte> weightsOf(const DnnNet& net) {
  return net.visitModel([](const auto& model) { return std::as_bytes(arrayOf(model.weights, model.nWeights)); });
}

void frame(benchmark::State& state, DnnNetKind kind) {
  const Owned<DnnNet> net = acousticNet(kind);
  const std::vector<int16_t> features = test::randomFeatures(net->inputCount());
  std::vector<int16_t> scores(dnnGetNumOutputs(*net));

  const test::CountingHeap heap;
  compareWithCopy(state, weightsOf(*net), [&] {
    static_cast<void>(dnnThink(*net, {DnnVectorType::Fixed, features.data()}, {DnnVectorType::Fixed, scores.data()}));
  });
  state.counters["allocations"] = static_cast<double>(heap.allocations());
}
BENCHMARK_CAPTURE(frame, 8bit, NNAM_S08);
BENCHMARK_CAPTURE(frame, 4bit, NNAM_S04);
BENCHMARK_CAPTURE(frame, 16bit, NNAM_S16);
BENCHMARK_CAPTURE(frame, float, NNAM_F32);

// The 8-bit products alone, in one form of the kernel.
void products(benchmark::State& state, SimdLevel level) {
  if (level > cpuSimdLevel()) return state.SkipWithError("The processor lacks these instructions.");
  const Owned<DnnNet> net = acousticNet(NNAM_S08);
  const DnnC& model = *dnnGetC<DnnC>(*net);
  const DenseShape shape = *denseShape(model);
  const std::vector<int16_t> inputs = test::randomFeatures(std::ranges::max(shape.sizes));
  std::vector<int32_t> sums(inputs.size());

  compareWithCopy(state, weightsOf(*net), [&] {
    for (size_t l = 1; l < shape.layerCount(); ++l) {
      integerKernels(level).matVec8(sums.data(), inputs.data(), model.weights + shape.weightsBefore(l), shape.units(l),
                                    shape.sizes[l - 1], shape.strides[l - 1], model.scales + shape.rowsBefore(l),
                                    nullptr);
    }
  });
}
BENCHMARK_CAPTURE(products, plain, SimdLevel::Plain);
BENCHMARK_CAPTURE(products, sse2, SimdLevel::Sse2);
BENCHMARK_CAPTURE(products, avx2, SimdLevel::Avx2);
BENCHMARK_CAPTURE(products, avx512, SimdLevel::Avx512);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
