// What fingerprinting a task's nets costs by the table, against feeding the same values bit by bit.
#include <benchmark/benchmark.h>

#include <chrono>

#include "core/base/memory.h"
#include "core/util/crc.h"
#include "wall_clock.h"

namespace vrn {
namespace {

// As many values as the weights of a net of a few megabytes, fed as a task's fingerprint feeds them.
void fingerprintWeights(benchmark::State& state) {
  Vector<uint16_t> values(1 << 22);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i * 40503u);
  double table = 0;
  double bits = 0;
  uint32_t byTable = 0;
  uint32_t byBits = 0;
  // Each round times both, so that a change in the machine's load reaches both alike.
  for (auto _ : state) {
    table += secondsOf([&] {
      uint32_t crc = 0;
      for (const uint16_t value : values) crc = crcUpdate16(crc, value, kCrcPolynomial);
      benchmark::DoNotOptimize(byTable = crc);
    });
    bits += secondsOf([&] {
      uint32_t crc = 0;
      for (const uint16_t value : values) crc = crcUpdate16Bitwise(crc, value, kCrcPolynomial);
      benchmark::DoNotOptimize(byBits = crc);
    });
  }
  if (byTable != byBits) state.SkipWithError("the two ways disagree");
  state.counters["values"] = static_cast<double>(values.size());
  state.counters["vs_bits"] = table / bits;
}
BENCHMARK(fingerprintWeights)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
