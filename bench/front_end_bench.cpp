// What each front end costs per frame of real speech, and the default filter bank against sphinx_fe.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "dsp/features/fbank.h"
#include "dsp/features/feature_extractor.h"
#include "dsp/features/mel_filter.h"
#include "dsp/features/mfcc.h"
#include "dsp/features/pmvdr.h"
#include "dsp/features/psd_synth.h"
#include "support/bytes.h"
#include "support/paths.h"
#include "support/recordings.h"

namespace vrn {
namespace {

// Loaded on the first call and shared by all benchmarks. Callers call it before their timed loops,
// so that loading is not measured.
const test::Samples& speech() {
  static const test::Samples samples = test::longSpeech();
  return samples;
}

// Takes the total over all iterations. The rate is frames per second, and kInvert turns it into
// seconds per frame: 1,000 frames in 2 s show as 2 ms.
void reportFrames(benchmark::State& state, size_t frames) {
  state.counters["per_frame"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// In blocks of 15 ms, as a device would. Returns the number of frames.
size_t stream(FrontEnd& frontEnd, std::span<const int16_t> samples) {
  constexpr size_t kBlock = 240;
  constexpr size_t kMostFrames = 4;
  std::vector<int16_t> values(kMostFrames * frontEnd.dimension());
  int16_t energies[kMostFrames];
  size_t frames = 0;
  // A tail shorter than a block is left out: 1,000 samples give four blocks and leave 40 unread.
  // Each update is handed the same buffers, so only the count of frames outlives the call.
  for (size_t i = 0; i + kBlock <= samples.size(); i += kBlock) {
    frames += frontEnd.update(samples.subspan(i, kBlock), {values, energies}, false);
  }
  return frames;
}

// The front end is not reset between iterations, so it sees the recording repeated as one long
// stream.
void measure(benchmark::State& state, FrontEnd& frontEnd) {
  const test::Samples& samples = speech();
  size_t frames = 0;
  while (state.KeepRunning()) frames += stream(frontEnd, samples);
  reportFrames(state, frames);
}

void filterBank(benchmark::State& state, SimdLevel simd) {
  const auto constants = fbankCreateC(fbankDefaultConfig());
  // The temporary front end lives until measure returns, and the constants outlive it.
  measure(state, *fbankCreateOb(*constants, 0, simd));
}
BENCHMARK_CAPTURE(filterBank, plain, SimdLevel::Plain);
BENCHMARK_CAPTURE(filterBank, best, cpuSimdLevel());

void mfcc(benchmark::State& state) {
  const auto constants = imfccddCreateC({.shiftMs = 15, .windowMs = 24, .sampleRate = 16000, .filterCount = 28});
  measure(state, *imfccddCreateOb(*constants));
}
BENCHMARK(mfcc);

void pmvdr(benchmark::State& state) {
  const auto constants = pmvdrCreateC(pmvdrDefaultConfig());
  measure(state, *pmvdrCreateOb(*constants));
}
BENCHMARK(pmvdr);

// Has its own loop because the extractor returns its frames instead of filling buffers as a
// FrontEnd does. It is built once, so its state carries over from one pass to the next.
void speechToText(benchmark::State& state, bool useVad) {
  constexpr size_t kBlock = FeatureExtractor::kHop;
  FeatureExtractor extractor(useVad);
  const std::span samples = speech();
  size_t frames = 0;
  while (state.KeepRunning()) {
    for (size_t i = 0; i + kBlock <= samples.size(); i += kBlock) {
      frames += extractor.computeFeatures(samples.subspan(i, kBlock), FeatureExtractor::kSampleRate, false).size();
    }
  }
  reportFrames(state, frames);
}
BENCHMARK_CAPTURE(speechToText, alone, false);
BENCHMARK_CAPTURE(speechToText, withVad, true);

enum class AfterAnalysis { Nothing, MelFilter, Synthesis };

// All three cases build the same objects before the loop, so they differ only in the work done per
// frame. Subtracting the time of the analysis alone gives the cost of the stage after it.
void spectrum(benchmark::State& state, AfterAnalysis after) {
  const auto config = modFeaturePsdConfigHamming(16000, 0.97, 24, 15);
  const auto filterConfig = modFeatureFilterConfig40();
  const auto analysis = modFeaturePsdCreate(*config);
  const auto filter = modFeatureFilterCreate(*filterConfig, false);
  const auto synthesis = modFeatureSynthCreate(*config);
  std::vector<uint32_t> power(config->fftSize / 2);
  // The phases stay empty unless synthesis will read them, so the other cases pass the analysis an
  // empty span.
  std::vector<int16_t> phases(after == AfterAnalysis::Synthesis ? power.size() : 0), out(config->windowLength);
  const test::Samples& samples = speech();
  size_t frames = 0;
  while (state.KeepRunning()) {
    for (std::span rest = samples; !rest.empty(); ++frames) {
      int16_t exponent = 0;
      // The call returns how many samples to move on by. The loop needs that to be at least 1, or
      // it never ends, and at most what is left, as subspan requires.
      rest = rest.subspan(modFeaturePsdFrame(*analysis, rest, power, exponent, phases));
      if (after == AfterAnalysis::MelFilter) modFeatureFilterFrame(*filter, exponent, power, out);
      if (after == AfterAnalysis::Synthesis) modFeatureSynthApply(*synthesis, power, exponent, phases, 0, out, {});
    }
  }
  reportFrames(state, frames);
}
BENCHMARK_CAPTURE(spectrum, alone, AfterAnalysis::Nothing);
BENCHMARK_CAPTURE(spectrum, melFilter, AfterAnalysis::MelFilter);
BENCHMARK_CAPTURE(spectrum, synthesis, AfterAnalysis::Synthesis);

// For RUSAGE_CHILDREN the system counts only children that have ended and been waited for. Time
// spent in the kernel is left out.
double userSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// User CPU time for the same half hour. The target is a ratio of at most 1.
void filterBankAgainstSphinx(benchmark::State& state) {
  constexpr size_t kHalfHour = size_t{30} * 60 * test::kRecordingRate;
  test::Samples audio(kHalfHour);
  // Repeats the recording until the half hour is full.
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = speech()[i % speech().size()];
  const test::TempDir dir;
  test::writeFile(dir / "in.raw", test::bytesOf(audio));
  const auto constants = fbankCreateC(fbankDefaultConfig());

  double ours = 0;
  double theirs = 0;
  while (state.KeepRunning()) {
    // The usage is a running total, so subtracting it before and adding it after leaves just this
    // run: 3.0 s before and 5.5 s after add 2.5 s.
    theirs -= userSeconds(RUSAGE_CHILDREN);
    // 67 frames a second is about one every 15 ms, here with a window of 24 ms. The child's time
    // also includes its startup and its handling of the files.
    const auto result = test::runCommand(
        "sphinx_fe -nfilt 40 -logspec yes -frate 67 -wlen 0.024 -remove_noise no -remove_silence no -raw yes -i " +
        dir / "in.raw" + " -o " + dir / "out.mfc");
    if (result.exitCode != 0) return state.SkipWithError("sphinx_fe did not run; see scripts/setup.sh bench");
    theirs += userSeconds(RUSAGE_CHILDREN);

    // Counts all threads of this process. The front end is created anew inside the measured span,
    // the constants are not.
    ours -= userSeconds(RUSAGE_SELF);
    stream(*fbankCreateOb(*constants), audio);
    ours += userSeconds(RUSAGE_SELF);
  }
  state.counters["orrivox_s"] = {ours, benchmark::Counter::kAvgIterations};
  state.counters["sphinx_fe_s"] = {theirs, benchmark::Counter::kAvgIterations};
  // Both sums cover the same iterations, so the ratio needs no averaging.
  state.counters["ratio"] = ours / theirs;
}
BENCHMARK(filterBankAgainstSphinx)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vrn

BENCHMARK_MAIN();
