// What it costs to bring old task data to the current layout, against a plain copy of its packed bytes: the upgrade
// should copy the nets once and move them from layout to layout.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>

#include "core/container/codec.h"
#include "task/data/task_data.h"
#include "wall_clock.h"

namespace vrn {
namespace {

// Layout-1 task data whose acoustic model holds a deep net of about `bytes` bytes, and 14 enrollment parameters.
RecordPtr<TaskDataTrig1> layout1(size_t bytes) {
  RecordPtr<TaskDataTrig1> record = newRecord<TaskDataTrig1>();
  AcousticModel& model = allocateArray(record->acousticModels, record->acousticModelCount, 1)[0];
  DnnC& net = allocateArray(model.deepNets, model.deepNetCount, 1)[0];
  const std::span weights = allocateArray(net.weights, net.nWeights, bytes);
  for (size_t i = 0; i < weights.size(); ++i) weights[i] = static_cast<int8_t>(i * 31);
  allocateArray(record->enrollParams, record->enrollParamCount, 14);
  setText(record->taskId, record->taskIdLength, "bench");
  return record;
}

struct Ratio {
  double upgrading = 0;
  double copying = 0;
  double value() const { return upgrading / copying; }
};

// Each round times both, so that a change in the machine's load reaches both alike.
void measure(benchmark::State& state, const TaskDataTrig1& record, Ratio& ratio) {
  Vector<uint8_t> bytes;
  if (!packRecord(containerType<TaskDataTrig1>(), &record, bytes).ok()) std::abort();
  ratio.upgrading += secondsOf([&] {
    RecordPtr<TaskDataTrig11> upgraded = taskDataUpgrade<1>(nullptr, record);
    if (!upgraded) state.SkipWithError("upgrade failed");
    benchmark::DoNotOptimize(upgraded.get());
  });
  ratio.copying += secondsOf([&] {
    void* copy = std::memcpy(heapMalloc(bytes.size()), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy);
    heapFree(copy);
  });
}

void upgradeTaskData(benchmark::State& state) {
  const RecordPtr<TaskDataTrig1> small = layout1(1 << 20);
  const RecordPtr<TaskDataTrig1> large = layout1(16 << 20);
  Ratio smallRatio;
  Ratio largeRatio;
  for (auto _ : state) {
    measure(state, *small, smallRatio);
    measure(state, *large, largeRatio);
  }
  state.counters["vs_copy 1MB"] = smallRatio.value();
  state.counters["vs_copy 16MB"] = largeRatio.value();
  state.counters["vs_small"] = largeRatio.value() / smallRatio.value();
  const double rounds = static_cast<double>(state.iterations());
  state.counters["upgrade 1MB ms"] = 1e3 * smallRatio.upgrading / rounds;
  state.counters["copy 1MB ms"] = 1e3 * smallRatio.copying / rounds;
  state.counters["upgrade 16MB ms"] = 1e3 * largeRatio.upgrading / rounds;
  state.counters["copy 16MB ms"] = 1e3 * largeRatio.copying / rounds;
}
BENCHMARK(upgradeTaskData)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace vrn

// Every large block comes fresh from the system, for the upgrade and the copy alike. Otherwise which of the two finds
// pages that an earlier round left behind depends on the order of the rounds.
int main(int argc, char** argv) {
  mallopt(M_MMAP_THRESHOLD, 64 << 10);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
