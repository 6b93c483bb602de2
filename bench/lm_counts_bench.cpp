// Counting n-grams of orders 1 to 3 into the Katz trainer, from Zipfian text over 20,000 words and from real text, and
// merging count files. `vs_ngt` is the time for 10^6 words over that of IRSTLM's `ngt -n=3` on the same text,
// `vs_tenth` the time for 10^6 words over that for 10^5, and `vs_copy` the time of merging two count files over that of
// copying their bytes: wall-clock ratios taken in one run. `cpu_vs_ngt` is the user CPU time of counting the real text
// and writing its count file over that of `ngt` doing the same; the text is the first 600,000 words of the copyright
// files of the installed packages' documentation (/usr/share/doc/*/copyright, in the byte order of their paths), in
// lower case, one sentence a line, and `words` says how many it got. Tracing is off, as in a program that does not ask
// for it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "lm/counts/merge_counts.h"
#include "lm/katz/katz_writer.h"
#include "lm/words/trace_text.h"
#include "support/lm_text.h"
#include "support/paths.h"
#include "wall_clock.h"

namespace vrn::test {
namespace {

constexpr uint32_t kVocabulary = 20000;

// Reads the text, counts it and keeps the trainer for writing.
Owned<katzTrainer> countText(const std::string& path) {
  const QuietConsole quiet;
  setLmTracing(false);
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

double userSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

// Up to `limit` words of the documentation, each sentence between "<s>" and "</s>": a word is a run of letters and
// digits with inner apostrophes, a sentence ends at ".", "!", "?" and at an empty line, and one-word sentences are left
// out. Answers the number of words.
uint64_t writeDocumentationText(const std::string& path, uint64_t limit) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc", error)) {
    const std::filesystem::path copyright = entry.path() / "copyright";
    if (std::filesystem::is_regular_file(copyright, error)) files.push_back(copyright);
  }
  std::sort(files.begin(), files.end());
  std::ofstream out(path);
  uint64_t words = 0;
  std::vector<std::string> sentence;
  std::string word;
  const auto endWord = [&] {
    while (!word.empty() && word.back() == '\'') word.pop_back();
    if (!word.empty()) sentence.push_back(word);
    word.clear();
  };
  const auto endSentence = [&] {
    endWord();
    if (sentence.size() > 1 && words < limit) {
      out << "<s>";
      for (const std::string& w : sentence) out << ' ' << w;
      out << " </s>\n";
      words += sentence.size();
    }
    sentence.clear();
  };
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file);
    for (std::string line; words < limit && std::getline(in, line);) {
      if (line.find_first_not_of(" \t\r") == std::string::npos) endSentence();
      for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80) {
          word += static_cast<char>(std::tolower(u));
        } else if (c == '\'' && !word.empty() && word.back() != '\'') {
          word += c;
        } else {
          endWord();
          if (c == '.' || c == '!' || c == '?') endSentence();
        }
      }
      endWord();
    }
    endSentence();
    if (words >= limit) break;
  }
  return words;
}

void countDocumentation(benchmark::State& state) {
  TempDir dir;
  const std::string text = dir / "doc.txt";
  const uint64_t words = writeDocumentationText(text, 600000);
  if (words == 0) return state.SkipWithError("no documentation under /usr/share/doc");
  if (runCommand("command -v irstlm").exitCode != 0) return state.SkipWithError("irstlm is not installed");
  double ours = 0;
  double theirs = 0;
  for (auto _ : state) {
    ours -= userSeconds(RUSAGE_SELF);
    {
      const Owned<katzTrainer> kt = countText(text);
      const QuietConsole quiet;
      if (!katz_counts_to_file_32(kt.get(), (dir / "counts").c_str(), 0, nullptr)) state.SkipWithError("counts");
    }
    ours += userSeconds(RUSAGE_SELF);
    theirs -= userSeconds(RUSAGE_CHILDREN);
    if (runCommand("irstlm ngt -i=" + text + " -n=3 -gooout=y -o=" + dir / "ngt").exitCode != 0) {
      state.SkipWithError("ngt failed");
    }
    theirs += userSeconds(RUSAGE_CHILDREN);
  }
  state.counters["words"] = static_cast<double>(words);
  state.counters["cpu_s"] = {ours, benchmark::Counter::kAvgIterations};
  state.counters["cpu_ngt_s"] = {theirs, benchmark::Counter::kAvgIterations};
  state.counters["cpu_vs_ngt"] = ours / theirs;
}

BENCHMARK(countNgrams)->Iterations(5)->Unit(benchmark::kSecond);
BENCHMARK(mergeCountFiles)->Iterations(3)->Unit(benchmark::kSecond);
BENCHMARK(countDocumentation)->Iterations(5)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace vrn::test

BENCHMARK_MAIN();
