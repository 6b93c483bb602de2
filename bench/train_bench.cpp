// Training a 440-256-256-256-120 net: a frame with each form of the kernels, and whole runs on one and four threads.
// The counters `vs_scalar`, `vs_one_thread` and `error_ratio` compare with the first case of the same family.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numeric>

#include "nn/train/sample_reader.h"
#include "nn/train/train_step.h"
#include "nn/train/trainer.h"
#include "support/training_sets.h"

namespace vrn {
namespace {

constexpr uint32_t kInputs = 440;
constexpr uint32_t kClasses = 120;
constexpr uint32_t kBatchSize = 128;

// Each call hands out a new net, so trainEpochs, which calls this in its loop, starts from a net
// that no earlier run has trained.
RecordPtr<DnnF> makeNet() {
  return test::makeTrainableNet({kInputs, 256, 256, 256, kClasses}, DnnActivation::ClippedRelu, DnnActivation::Sigmoid);
}

// A tenth of the labels are wrong, so that there is an error left to compare when the net has learnt all it can.
DnnTrainData makeSet(size_t count, unsigned seed) {
  DnnTrainData data = test::makeBlobs(count, kInputs, kClasses, 1, seed);
  // Fixed seeds give the same set on each run. The callers pass 1 for training data and 2 for the
  // validation set, so the two are different draws.
  std::mt19937 random(seed);
  for (int16_t& label : data.labels) {
    // The new label is drawn from all 120 classes, the right one included, so about 0.1 * 119 /
    // 120 = 9.9% of the labels end up wrong.
    if (random() % 10 == 0) label = static_cast<int16_t>(random() % kClasses);
  }
  return data;
}

// Runs from its construction, through the member's initialiser, and can't be reset, so where it is
// declared decides what is timed.
class Stopwatch {
 public:
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// The baseline: the same sums, one at a time.
#pragma GCC push_options
#pragma GCC optimize("no-tree-vectorize", "fp-contract=off")
void multiplyScalar(const MatrixProduct& p) {
  // Each output row is built as a sum of rows of the right matrix, each scaled by one element of
  // the left. The output must not overlap the inputs, as it is cleared before they are read.
  for (size_t r = 0; r < p.rows; ++r) {
    float* out = p.out.data + r * p.out.stride;
    for (size_t c = 0; c < p.columns; ++c) out[c] = 0;
    for (size_t k = 0; k < p.terms; ++k) {
      // With a stride of 256, r = 2 and k = 3 this reads element 515, or 770 when the left matrix
      // is transposed.
      const float factor = p.left.data[p.leftTransposed ? k * p.left.stride + r : r * p.left.stride + k];
      // A zero factor would add nothing to finite values, so a whole pass over the columns is
      // saved. The baseline's speed thus depends on how many zeros the left matrix has.
      if (factor == 0) continue;
      const float* right = p.right.data + k * p.right.stride;
      for (size_t c = 0; c < p.columns; ++c) out[c] += right[c] * factor;
    }
  }
}
#pragma GCC pop_options

// An empty `level` means the scalar baseline. It replaces only `multiply`; the other kernels stay
// those of SimdLevel::Plain.
void trainFrames(benchmark::State& state, std::optional<SimdLevel> level) {
  // Kept between calls, so that the later cases can divide by it. It stays 0 when the scalar case
  // is filtered out, and `vs_scalar` is then left out.
  static double scalarRate = 0;
  // An empty optional compares as less than any level, so the scalar case is never skipped here.
  if (level > cpuSimdLevel()) return state.SkipWithError("not on this processor");
  TrainKernels kernels = selectTrainKernels(level.value_or(SimdLevel::Plain));
  if (!level) kernels.multiply = multiplyScalar;

  const RecordPtr<DnnF> net = makeNet();
  const NetLayout layout = *NetLayout::of(*net);
  const DnnTrainData data = makeSet(64 * kBatchSize, 1);
  const DnnTrainOptions options{.batchSize = kBatchSize, .adaptive = true};
  const Vector<float> classWeights(kClasses, 1);
  NetParameters parameters{.weights = {net->weights, net->weights + net->nWeights}};
  TrainStep step(layout, options, classWeights, {}, kernels);
  step.batch().hasLabels = true;
  const auto reader = SampleReader::create(data, nullptr);
  const auto random = randCreate(1);
  Vector<uint32_t> samples(kBatchSize);

  // Declared after the set-up, so that making the net and the data isn't timed. Drawing the
  // samples and filling the batch are.
  const Stopwatch watch;
  for (auto _ : state) {
    for (uint32_t& sample : samples) sample = randNext(*random) % data.count;
    reader->fillBatch(samples, layout, nullptr, step.batch());
    benchmark::DoNotOptimize(step.train(parameters, 1e-4F, *random));
  }
  // For example, 100 iterations of 128 frames in 0.5 s give 25,600 frames per second.
  const double rate = static_cast<double>(state.iterations()) * kBatchSize / watch.seconds();
  if (!level) scalarRate = rate;
  state.counters["frames_per_s"] = rate;
  if (scalarRate > 0) state.counters["vs_scalar"] = rate / scalarRate;
}
// The cases run in the order of registration, so scalar has to stay first for the others to have a
// rate to compare with.
BENCHMARK_CAPTURE(trainFrames, scalar, std::nullopt)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(trainFrames, plain, SimdLevel::Plain)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(trainFrames, sse2, SimdLevel::Sse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(trainFrames, avx2, SimdLevel::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(trainFrames, avx512, SimdLevel::Avx512)->Unit(benchmark::kMillisecond);

void trainEpochs(benchmark::State& state, const char* device) {
  constexpr int kEpochs = 4;
  // Static, so that both cases share one copy of the sets and neither has the building of them in
  // its time.
  static const DnnTrainData trainSet = makeSet(200000, 1);
  static const DnnTrainData cvSet = makeSet(10000, 2);
  static double oneThreadRate = 0, oneThreadError = 0;

  double error = 0;
  const auto atEpochEnd = [&](NnTrainProgress& progress, NnTrainPhase phase) {
    if (phase != NnTrainPhase::Epoch) return true;
    // Each epoch overwrites the error, so what is left after training is that of the last one.
    error = progress.cvError;
    progress.learningRate /= 2;
    return true;
  };
  const DnnTrainOptions options{.run = {.devices = {&device, 1}, .progress = atEpochEnd},
                                .learningRate = 1e-3F,
                                .endEpoch = kEpochs,
                                .batchSize = kBatchSize,
                                .adaptive = true,
                                .averaging = WeightAveraging::Global,
                                .averagingInterval = 64,
                                .cvSet = &cvSet};
  const Stopwatch watch;
  for (auto _ : state) {
    if (dnnTrainM(*makeNet(), trainSet, options).error != NnError::None) state.SkipWithError("training failed");
  }
  // The iterations don't enter here because the registration fixes them at one: 4 * 200,000 =
  // 800,000 frames.
  const double rate = static_cast<double>(kEpochs * trainSet.count) / watch.seconds();
  // The comma makes both assignments depend on the condition.
  if (std::string_view(device) == "CPUx1") oneThreadRate = rate, oneThreadError = error;
  state.counters["frames_per_s"] = rate;
  state.counters["cv_error"] = error;
  if (oneThreadRate == 0) return;
  state.counters["vs_one_thread"] = rate / oneThreadRate;
  state.counters["error_ratio"] = error / oneThreadError;
}
// Real time, because the CPU time of the calling thread would miss work done on other threads.
BENCHMARK_CAPTURE(trainEpochs, CPUx1, "CPUx1")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(trainEpochs, CPUx4, "CPUx4")->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
