// Counting n-grams of orders 1 to 3 into the Katz trainer, from Zipfian text over 20,000 words, and merging count
// files. `vs_ngt` is the time for 10^6 words over that of IRSTLM's `ngt -n=3` on the same text, `vs_tenth` the time for
// 10^6 words over that for 10^5, and `vs_copy` the time of merging two count files over that of copying their bytes.
// All are wall-clock ratios taken in one run. The trainer's traces are formatted and thrown away.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "lm/counts/merge_counts.h"
#include "lm/katz/katz_writer.h"
#include "support/lm_text.h"
#include "support/paths.h"
#include "wall_clock.h"

namespace vrn::test {
namespace {

constexpr uint32_t kVocabulary = 20000;

// Reads the text, counts it and keeps the trainer for writing.
Owned<katzTrainer> countText(const std::string& path) {
  const QuietConsole quiet;
  uint64_t lines = 0;
  const Owned<lm_wordlist> list = wordlist_from_lines_32(path.c_str(), 0, nullptr, nullptr, nullptr, &lines);
  Owned<katzTrainer> kt = new_katzTrainer_32_uniform(3, list.get(), 0, 0.5f, 1.0f, 1.0f, 0, 1, 0);
  const RcPtr<ByteStream> stream = openLmInput(path.c_str());
  LmReader reader(*stream);
  zarn_lm_error err;
  for (String line; reader.readLine(line);) zarn_lm_add_sentence_katz_32(kt.get(), line.c_str(), 1, &err);
  return kt;
}

void copyBytes(const std::vector<std::string>& inputs, const std::string& output) {
  std::FILE* out = std::fopen(output.c_str(), "wb");
  std::vector<char> buffer(1 << 16);
  for (const std::string& input : inputs) {
    std::FILE* in = std::fopen(input.c_str(), "rb");
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
      std::fwrite(buffer.data(), 1, got, out);
    std::fclose(in);
  }
  std::fclose(out);
}

void countNgrams(benchmark::State& state) {
  TempDir dir;
  const std::string tenth = writeZipfText(dir, "tenth", 100000, kVocabulary);
  const std::string full = writeZipfText(dir, "full", 1000000, kVocabulary);
  const bool haveNgt = runCommand("command -v irstlm").exitCode == 0;
  double tenthSeconds = 0;
  double fullSeconds = 0;
  double ngtSeconds = 0;
  for (auto _ : state) {
    Owned<katzTrainer> kept;  // Freed outside the timing, which is of the counting.
    tenthSeconds += secondsOf([&] { kept = countText(tenth); });
    kept.reset();
    fullSeconds += secondsOf([&] { kept = countText(full); });
    kept.reset();
    if (haveNgt) {
      ngtSeconds += secondsOf([&] {
        if (runCommand("irstlm ngt -i=" + full + " -n=3 -gooout=y -o=" + dir / "ngt").exitCode != 0) {
          state.SkipWithError("ngt failed");
        }
      });
    }
  }
  state.counters["s_1e6_words"] = {fullSeconds, benchmark::Counter::kAvgIterations};
  state.counters["vs_tenth"] = fullSeconds / tenthSeconds;
  if (haveNgt) {
    state.counters["s_ngt"] = {ngtSeconds, benchmark::Counter::kAvgIterations};
    state.counters["vs_ngt"] = fullSeconds / ngtSeconds;
  }
}

void mergeCountFiles(benchmark::State& state) {
  TempDir dir;
  std::vector<std::string> files;
  for (const uint32_t seed : {1u, 2u}) {
    Owned<katzTrainer> kt = countText(writeZipfText(dir, "text", 1000000, kVocabulary, seed));
    const QuietConsole quiet;
    files.push_back(dir / ("counts" + std::to_string(seed)));
    katz_counts_to_file_32(kt.get(), files.back().c_str(), 0, nullptr);
  }
  const char* inputs[] = {files[0].c_str(), files[1].c_str()};
  double mergeSeconds = 0;
  double copySeconds = 0;
  for (auto _ : state) {
    mergeSeconds += secondsOf([&] {
      if (merge_count_files(inputs, (dir / "merged").c_str(), {}, nullptr, 0, 3, 0) != 0) state.SkipWithError("merge");
    });
    copySeconds += secondsOf([&] { copyBytes(files, dir / "copied"); });
  }
  state.counters["s_merge"] = {mergeSeconds, benchmark::Counter::kAvgIterations};
  state.counters["vs_copy"] = mergeSeconds / copySeconds;
}

BENCHMARK(countNgrams)->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(mergeCountFiles)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
