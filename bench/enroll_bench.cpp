// What an enrollment costs against the passes it cannot avoid: the front end over the recording and over each noisy
// copy, and the net with the search over the recording's frames once. The rest (conversion, bounds, weighting,
// mixing, the records) should stay well within as much again.
#include <benchmark/benchmark.h>

#include <chrono>

#include "dsp/features/feature_context.h"
#include "task/data/enrollment_records.h"
#include "task/tone_task.h"
#include "task/trigger/adapt_models.h"
#include "task/trigger/adapt_users.h"
#include "task/trigger/trigger_enrollment.h"
#include "wall_clock.h"

namespace vrn::test {
namespace {

// A task of the tone phrases with one noise at `copies` levels, mixed simply.
struct Bench {
  explicit Bench(size_t copies) {
    for (uint32_t i = 0; i < 22; ++i) params.push_back(kDefaults[i]);
    params.push_back(static_cast<uint32_t>(-1));
    for (size_t k = 0; k < copies; ++k) levels.push_back(static_cast<uint32_t>((5 + 5 * k) * 1024));
    rooms.resize(copies);
    parts.in.enrollParams = params;
    parts.in.features = {.context = context.get(), .fbank = parts.filterBank.get()};
    parts.in.taskLevel = 800;
    parts.noiseWaves[0].levels = levels;
    parts.noiseWaves[0].reverbs = rooms;
    parts.in.noiseWaves = std::span(parts.noiseWaves, copies == 0 ? 0 : 1);
    const RecordPtr<TaskDataTrig11> data = parts.build();
    TaskDataHolder holder = holderOf(*data);
    Adapt_taskCreate(adapt.get(), kAdaptTriggerTask, "tones", &holder);
    task = triggerTaskAt(*adapt, 0);
  }

  static constexpr uint32_t kDefaults[22] = {32000, 3604, 82, 210, 2, 200, 6, 10, 0, 500, 500,
                                             1000,  60,   60, 0,   3, 0,   0, 0,  0, 0,   0};
  AdaptPtr adapt = newAdapt();
  ToneTaskParts parts;
  RecordPtr<fcontextObC> context = fcontextDefCreate(16, 1, 1);
  std::vector<uint32_t> params;
  std::vector<uint32_t> levels;
  std::vector<ReverbSpec> rooms;
  TriggerTask* task = nullptr;
};

struct Ratio {
  double enrolling = 0;
  double passes = 0;
};

void measure(benchmark::State& state, Bench& bench, const Samples& samples, Ratio& ratio) {
  TriggerEnrollInput input{};
  input.sampleCount = static_cast<uint32_t>(samples.size());
  input.samples = const_cast<int16_t*>(samples.data());
  input.sampleRate = 16000;
  input.score = kNoEnrollScore;
  input.time = 0;
  ratio.enrolling += secondsOf([&] {
    TriggerEnrollData record{};
    allocateArray(record.stats, record.statsCount, 1);
    if (addTriggerEnrollment(bench.adapt.get(), kAdaptTriggerTask, bench.task, bench.task->recog.get(),
                             &bench.task->enrollSettings(), &input, &record) != kAdaptOk ||
        record.featCount != 1 + bench.levels.size()) {
      state.SkipWithError("enrollment failed");
    }
    triggerEnrollDataDestroy(nullptr, &record);
  });
  Recog& recog = *bench.task->recog;
  ratio.passes += secondsOf([&] {
    FeatureFrames frames;
    for (size_t copy = 0; copy <= bench.levels.size(); ++copy) {
      adaptSpeech_getFeats(nullptr, recog.featureOb.get(), samples, frames, true);
    }
    Vector<const int16_t*> rows(frames.frameCount);
    for (uint32_t f = 0; f < frames.frameCount; ++f) rows[f] = frames.values.data() + size_t{f} * frames.dimension;
    PhraseSpot spot;
    doPhrasespot(nullptr, *recog.search, recog.frames, *recog.acousticModel, {rows, frames.dimension}, spot);
    benchmark::DoNotOptimize(spot.totalScore);
  });
}

// Silence around the phrase, to the length asked.
Samples recordingOf(double seconds) {
  const size_t letters = static_cast<size_t>(seconds * 10) - 4;
  std::string phones(letters / 2, '.');
  phones += "goon";
  phones += std::string(letters - letters / 2, '.');
  return speakTones(phones);
}

// Each round times both, so that a change in the machine's load reaches both alike.
void enroll(benchmark::State& state) {
  const size_t copies = static_cast<size_t>(state.range(0));
  Bench bench(copies);
  const Samples shortRecording = recordingOf(2);
  const Samples longRecording = recordingOf(8);
  Ratio shortRatio;
  Ratio longRatio;
  for (auto _ : state) {
    measure(state, bench, shortRecording, shortRatio);
    measure(state, bench, longRecording, longRatio);
  }
  state.counters["vs_passes 2s"] = shortRatio.enrolling / shortRatio.passes;
  state.counters["vs_passes 8s"] = longRatio.enrolling / longRatio.passes;
  const double rounds = static_cast<double>(state.iterations());
  state.counters["enroll 2s ms"] = 1e3 * shortRatio.enrolling / rounds;
  state.counters["enroll 8s ms"] = 1e3 * longRatio.enrolling / rounds;
}
BENCHMARK(enroll)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);

// Adding users one by one, and loading them back from their saved set, for a few and for nearly as many as a task
// holds. `vs_few` is the time per user with many over that with few: about 1 when both grow linearly.
constexpr size_t kFewUsers = 1000;
constexpr size_t kManyUsers = 60000;

struct UserTimes {
  double adding = 0;
  double loading = 0;
};

UserTimes timeUsers(benchmark::State& state, size_t count) {
  Bench bench(0);
  adaptObject* adapt = bench.adapt.get();
  UserTimes times;
  times.adding = secondsOf([&] {
    for (size_t i = 0; i < count; ++i) {
      if (Adapt_userAdd(adapt, "tones", ("user" + std::to_string(i)).c_str()) != kAdaptOk) {
        state.SkipWithError("adding failed");
      }
    }
  });
  RecordPtr<SavedUsers> saved;
  if (Adapt_userSaveIntoObject(adapt, "tones", nullptr, &saved) != kAdaptOk) state.SkipWithError("saving failed");
  Adapt_userDestroy(adapt, "tones", nullptr);
  times.loading = secondsOf([&] {
    if (Adapt_userLoad(adapt, "tones", saved.get()) != kAdaptOk) state.SkipWithError("loading failed");
  });
  return times;
}

void users(benchmark::State& state) {
  UserTimes few;
  UserTimes many;
  for (auto _ : state) {
    const UserTimes a = timeUsers(state, kFewUsers);
    const UserTimes b = timeUsers(state, kManyUsers);
    few.adding += a.adding / kFewUsers;
    few.loading += a.loading / kFewUsers;
    many.adding += b.adding / kManyUsers;
    many.loading += b.loading / kManyUsers;
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["add us/user 1000"] = 1e6 * few.adding / rounds;
  state.counters["add us/user 60000"] = 1e6 * many.adding / rounds;
  state.counters["load us/user 1000"] = 1e6 * few.loading / rounds;
  state.counters["load us/user 60000"] = 1e6 * many.loading / rounds;
  state.counters["add vs_few"] = many.adding / few.adding;
  state.counters["load vs_few"] = many.loading / few.loading;
}
BENCHMARK(users)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
