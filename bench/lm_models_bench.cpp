// Training trigram Kneser-Ney models on Zipfian text over 20,000 words and writing them as ARPA text, and reading a
// large ARPA model into a language-model transducer.
//
// `vs_irstlm` is the time to train and write the model of 10^6 words over that of IRSTLM's `build-lm.sh -s
// kneser-ney` followed by `compile-lm --text=yes` on the same text, `vs_tenth` the time for 10^6 words over that for
// 10^5, `peak_bytes_per_word` the most heap that training and writing 10^6 words held at once, over the vocabulary.
// Models are freed outside the timing.
// `vs_compile_lm` is the time to read IRSTLM's ARPA file of 10^6 words into a transducer over that of `compile-lm
// --eval` of one sentence on the same file, which is mostly its loading. All are wall-clock ratios taken in one run.
// `kneserNeyMemory` trains a trigram model of 10^5, 10^6 and 10^7 words of Zipfian text over a vocabulary of a
// twentieth of the words (at least 20,000) with `zarn-tool kn` and with IRSTLM's `build-lm.sh`, and gives the peak
// resident memory of each over the n-grams of the model (`bytes_per_ngram`, `irstlm_bytes_per_ngram`) and their ratio
// (`vs_irstlm`).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

#include "lm/models/arpa_reader.h"
#include "lm/models/lm_write.h"
#include "lm/words/lm_files.h"
#include "support/counting_heap.h"
#include "support/irstlm.h"
#include "support/lm_text.h"
#include "support/paths.h"
#include "wall_clock.h"

namespace vrn::test {
namespace {

constexpr uint32_t kVocabulary = 20000;
constexpr uint32_t kRoom = kVocabulary + 3;  // With "<s>" and "</s>".

// Reads the text, trains the model and writes it; the model is kept so that it is freed outside the timing.
Owned<zarn_kn_lm> trainAndWrite(const std::string& text, const std::string& arpa, benchmark::State& state) {
  Owned<zarn_kn_lm> lm = zarn_kn_lm_new_size(3, kRoom);
  const RcPtr<ByteStream> stream = openLmInput(text.c_str());
  LmReader reader(*stream);
  for (String line; reader.readLine(line);) zarn_lm_add_data_kn(lm.get(), line.c_str());
  zarn_lm_error err;
  zarn_lm_write(lm.get(), arpa.c_str(), kKneserNeyModel, &err);
  if (err.code != 0) state.SkipWithError(err.text.c_str());
  return lm;
}

bool runs(const std::string& command) { return runCommand(command).exitCode == 0; }

bool irstlmModel(const TempDir& dir, const std::string& text, const std::string& arpa) {
  static int runsMade = 0;  // build-lm.sh wants a working folder and an output that do not exist yet.
  const std::string name = dir / ("irstlm" + std::to_string(++runsMade));
  return runs("irstlm build-lm.sh -i " + text + " -n 3 -o " + name + ".gz -s kneser-ney -t " + name + ".work") &&
         runs("irstlm compile-lm " + name + ".gz --text=yes " + arpa);
}

void trainTrigrams(benchmark::State& state) {
  TempDir dir;
  const std::string tenth = writeZipfText(dir, "tenth", 100000, kVocabulary);
  const std::string full = writeZipfText(dir, "full", 1000000, kVocabulary);
  const bool haveIrstlm = runs("command -v irstlm");
  double tenthSeconds = 0;
  double fullSeconds = 0;
  double irstlmSeconds = 0;
  for (auto _ : state) {
    Owned<zarn_kn_lm> kept;
    tenthSeconds += secondsOf([&] { kept = trainAndWrite(tenth, dir / "tenth.arpa", state); });
    kept.reset();
    fullSeconds += secondsOf([&] { kept = trainAndWrite(full, dir / "full.arpa", state); });
    kept.reset();
    if (haveIrstlm) {
      irstlmSeconds += secondsOf([&] {
        if (!irstlmModel(dir, full, dir / "irstlm.arpa")) state.SkipWithError("IRSTLM failed");
      });
    }
  }
  // The heap is counted in a run of its own, since counting slows every allocation.
  uint64_t words = 0;
  size_t peak = 0;
  {
    const CountingHeap heap;
    Owned<zarn_kn_lm> lm = trainAndWrite(full, dir / "counted.arpa", state);
    words = lm->vocab->count;
    peak = heap.peakBytes();
  }
  state.counters["s_1e6_words"] = {fullSeconds, benchmark::Counter::kAvgIterations};
  state.counters["vs_tenth"] = fullSeconds / tenthSeconds;
  state.counters["peak_bytes_per_word"] = static_cast<double>(peak) / static_cast<double>(words);
  if (haveIrstlm) {
    state.counters["s_irstlm"] = {irstlmSeconds, benchmark::Counter::kAvgIterations};
    state.counters["vs_irstlm"] = fullSeconds / irstlmSeconds;
  }
}

void readArpa(benchmark::State& state) {
  if (!runs("command -v irstlm")) {
    state.SkipWithError("irstlm is not installed");
    return;
  }
  TempDir dir;
  const std::string arpa = dir / "irstlm.arpa";
  if (!irstlmModel(dir, writeZipfText(dir, "full", 1000000, kVocabulary), arpa)) {
    state.SkipWithError("IRSTLM failed");
    return;
  }
  writeFile(dir / "one", "<s> w1 w2 w3 </s>\n");
  double ourSeconds = 0;
  double irstlmSeconds = 0;
  uint64_t lines = 0;
  for (auto _ : state) {
    ourSeconds += secondsOf([&] {
      zarn_lm_error err;
      const RcPtr<dynatrans> fst = zarn_lm_read_arpa(arpa.c_str(), 0, 1, nullptr, nullptr, &err);
      if (!fst) state.SkipWithError(err.text.c_str());
    });
    irstlmSeconds += secondsOf([&] {
      if (!runs("irstlm compile-lm " + arpa + " --eval=" + dir / "one")) state.SkipWithError("compile-lm failed");
    });
  }
  lines = count_text_lines(arpa.c_str());
  state.counters["arpa_lines"] = static_cast<double>(lines);
  state.counters["s_read"] = {ourSeconds, benchmark::Counter::kAvgIterations};
  state.counters["vs_compile_lm"] = ourSeconds / irstlmSeconds;
}

// The peak resident bytes of one run of the command, or 0 when it fails.
double peakBytesOf(const std::string& command) {
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return 0;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) * 1024;
}

// The n-grams of an ARPA file, from its header.
double ngramsOf(const std::string& arpa) {
  std::ifstream in(arpa);
  double ngrams = 0;
  for (std::string line; std::getline(in, line) && line != "\\1-grams:";)
    if (line.starts_with("ngram ")) ngrams += std::stod(line.substr(line.find('=') + 1));
  return ngrams;
}

void kneserNeyMemory(benchmark::State& state) {
  const auto words = static_cast<uint64_t>(state.range(0));
  TempDir dir;
  const std::vector<std::string> sentences =
      zipfSentences(words, std::max<uint32_t>(20000, static_cast<uint32_t>(words / 20)));
  writeFile(dir / "plain.txt", linesOf(sentences, "", ""));
  writeFile(dir / "marked.txt", linesOf(sentences, "<s> ", " </s>"));
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    ours = peakBytesOf(buildPath("bin/zarn-tool") + " kn -n 3 " + dir / "plain.txt " + dir / "lm.arpa");
    theirs = peakBytesOf("irstlm build-lm.sh -i " + dir / "marked.txt" + " -n 3 -o " + dir / "irst.gz" +
                         " -s kneser-ney -t " + dir / "stat >/dev/null 2>&1");
    if (ours == 0) return state.SkipWithError("zarn-tool kn failed");
    if (theirs == 0) return state.SkipWithError("build-lm.sh failed; see scripts/setup.sh");
  }
  const double ngrams = ngramsOf(dir / "lm.arpa");
  state.counters["ngrams"] = ngrams;
  state.counters["bytes_per_ngram"] = ours / ngrams;
  state.counters["irstlm_bytes_per_ngram"] = theirs / ngrams;
  state.counters["vs_irstlm"] = ours / theirs;
}

BENCHMARK(trainTrigrams)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(readArpa)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(kneserNeyMemory)->Arg(100000)->Arg(1000000)->Arg(10000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
