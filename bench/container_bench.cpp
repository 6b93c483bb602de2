// What it costs to load a model: one large array against a plain copy, and many small nested records against few.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "core/container/codec.h"
#include "core/records/wave.h"
#include "wall_clock.h"

namespace vrn {

struct WaveList {
  uint32_t count;
  WaveRecord* waves;
};
VRN_RECORD(WaveList, "bench/waves", VRN_FIELD(count), VRN_ARRAY(waves, count));

namespace {

// Aborts if packing fails, as it has no State to report an error through; the callers pack before
// their timed loops.
template <typename Record>
Vector<uint8_t> pack(const Record& record) {
  Vector<uint8_t> bytes;
  if (!packRecord(containerType<Record>(), &record, bytes).ok()) std::abort();
  return bytes;
}

// The index starts at 0 on each call, so the container is read from its beginning. What unpackAt
// returns is a temporary that dies inside the lambda, so releasing whatever it owns is timed too.
// A failure marks the run as skipped, but a time still comes back.
template <typename Record>
double secondsToUnpack(benchmark::State& state, std::span<const uint8_t> bytes) {
  return secondsOf([&] {
    int index = 0;
    if (!unpackAt(containerType<Record>(), bytes, index).ok()) state.SkipWithError("unpacking failed");
  });
}

void unpackLargeArray(benchmark::State& state) {
  auto wave = newRecord<WaveRecord>();
  std::ranges::fill(allocateArray(wave->samples, wave->sampleCount, 32 << 20), 0x1234);
  const Vector<uint8_t> bytes = pack(*wave);
  double unpacking = 0;
  double copying = 0;
  for (auto _ : state) {
    unpacking += secondsToUnpack<WaveRecord>(state, bytes);
    copying += secondsOf([&] {
      // The baseline allocates and frees its block within the timing too. DoNotOptimize keeps the
      // compiler from dropping the copy as unused.
      void* copy = std::memcpy(heapMalloc(bytes.size()), bytes.data(), bytes.size());
      benchmark::DoNotOptimize(copy);
      heapFree(copy);
    });
  }
  state.counters["unpack/copy"] = unpacking / copying;
}
BENCHMARK(unpackLargeArray)->Unit(benchmark::kMillisecond);

Vector<uint8_t> packWaves(size_t count) {
  auto list = newRecord<WaveList>();
  for (WaveRecord& wave : allocateArray(list->waves, list->count, count)) {
    allocateArray(wave.samples, wave.sampleCount, 4);
  }
  return pack(*list);
}

// A ratio of 1 is linear cost.
void unpackNestedRecords(benchmark::State& state) {
  constexpr size_t kFew = 100'000;
  constexpr size_t kFactor = 16;
  const Vector<uint8_t> few = packWaves(kFew);
  const Vector<uint8_t> many = packWaves(kFew * kFactor);
  double fewSeconds = 0;
  double manySeconds = 0;
  for (auto _ : state) {
    // Sixteen passes over 100,000 records unpack as many as one over 1,600,000, so the two sums
    // can be divided without scaling.
    for (size_t i = 0; i < kFactor; ++i) fewSeconds += secondsToUnpack<WaveList>(state, few);
    manySeconds += secondsToUnpack<WaveList>(state, many);
  }
  state.counters["per record, many/few"] = manySeconds / fewSeconds;
  // If one round over the large list took 0.16 s, this would give 1e9 * 0.16 / 1,600,000 = 100 ns.
  state.counters["ns/record"] = 1e9 * manySeconds / static_cast<double>(state.iterations() * kFew * kFactor);
}
BENCHMARK(unpackNestedRecords)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
