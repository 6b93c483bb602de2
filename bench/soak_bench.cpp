// A day of listening, through the public interface: soak_bench [HOURS [decoder|spotter|vad|lvcsr|stt|quiet...]]
//
// One stretch of speech is pushed over and over, in chunks of random size, through the example spotter, the
// voice-activity model, a recogniser under a small language model and a speech-to-text model (or those named). Every
// repeat must give the results of an early one, words and all, moved by exactly its place in the day, and the heap must
// stay as it was. Then eight sessions of each model but the detector run side by side, and must each hear what one
// alone hears and together get through at least six times as much. The exit code says whether all that held; run it on
// a quiet machine.
//
// With the name "quiet", the recogniser keeping its five best results hears as many hours of silence and then of loud
// random noise, in which it finds no word: the peak of its heap at the end must lie within 4 MB of that after the first
// minute.
//
// The LVCSR decoder in a bin gets as many hours of scripted frames, pause, word and pause (or, with the names, only
// if "decoder" is one): each utterance must keep its word's absolute times, and the heap its size.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>
#include <utility>

#include "support/counting_heap.h"
#include "support/decoder_soak.h"
#include "support/paths.h"
#include "support/recordings.h"
#include "vrn.h"
#include "wall_clock.h"

namespace vrn::test {
namespace {

constexpr size_t kRoundMs = 60'000;  // A whole number of frames.
constexpr size_t kSamplesPerMs = kRecordingRate / 1000;
constexpr size_t kLargestChunk = 4000;
constexpr int kWarmRounds = 5;  // The detector's levels have settled by then.
constexpr int kThreads = 8;
constexpr int kSideBySideRounds = 60;
constexpr double kLeastSpeedUp = 6;  // Of eight sessions on as many threads, over one.

struct Word {
  std::string text;
  double beginMs;
  double endMs;
  bool operator==(const Word&) const = default;
};

struct Event {
  std::string text;
  double beginMs;
  double endMs;
  std::vector<Word> words;
  bool operator==(const Event&) const = default;
};
using Events = std::vector<Event>;

struct Model {
  std::string name;
  std::string path;
  std::string event;  // "^result", or "^end" of a detector, which also hands the audio on.
  Samples speech;     // Said once a round.
  bool hasWords = false;
  // The tone net hears noise as one of its tones; it gets silence.
  bool silentGaps = false;
  // Without a detector inside it, the model ends an utterance only when the application says so: at each round's
  // end, as a push-to-talk button would, with a reset for the next one. Its times then start with each round.
  bool endsOnStop = false;
  std::vector<std::pair<std::string, int>> settings;
};

// One round: quiet noise or silence, with the speech from its fifth second on.
Samples makeRound(const Model& model, const Samples& speech) {
  std::minstd_rand random(1);
  Samples round(kRoundMs * kSamplesPerMs);
  if (!model.silentGaps) {
    for (int16_t& sample : round) sample = static_cast<int16_t>(random() % 41) - 20;
  }
  std::ranges::copy(speech, round.begin() + 5 * kRecordingRate);
  return round;
}

void check(VrnSession session, VrnRC code) {
  if (code != VRN_RC_OK) throw std::runtime_error(vrnGetErrorMessage(session));
}

class Listener {
 public:
  Listener(const Model& model, unsigned seed) : model_(model), random_(seed) {
    vrnNew(&session_, VRN_VERSION);
    check(session_, vrnLoad(session_, vrnStreamFromFileName(model.path.c_str(), "r")));
    for (const auto& [key, value] : model.settings) check(session_, vrnSetInt(session_, key.c_str(), value));
    check(session_, vrnSetHandler(session_, model.event.c_str(), vrnNewCallback(onEvent, nullptr, this)));
    if (model.event != "^result") {
      static constexpr VrnStreamOps kDrain{.name = "drain",
                                           .write = [](VrnStream, const void*, size_t n) { return n; }};
      check(session_, vrnSetStream(session_, "<-audio-pcm", vrnStreamNew(&kDrain, nullptr, 0, 1)));
    }
    // Kept for every result, so that reading the words makes nothing new.
    onWord_ = vrnNewCallback(onWord, nullptr, this);
    vrnRetain(onWord_);
  }
  ~Listener() {
    vrnRelease(onWord_);
    vrnRelease(session_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // The events of one round, with times from its start.
  Events hear(const Samples& round) {
    push(round);
    return end();
  }

  void push(const Samples& round) {
    for (size_t at = 0; at < round.size();) {
      const size_t count = std::min(1 + random_() % kLargestChunk, round.size() - at);
      check(session_, vrnPush(session_, "->audio-pcm", &round[at], count * sizeof(int16_t)));
      at += count;
    }
  }

  Events end() {
    if (model_.endsOnStop) {
      check(session_, vrnStop(session_));
      check(session_, vrnReset(session_));
    } else {
      startMs_ += kRoundMs;
    }
    return std::exchange(events_, {});
  }

 private:
  static VrnRC onEvent(VrnSession session, const char* key, void* data) {
    auto& self = *static_cast<Listener*>(data);
    const char* text = "";
    double begin = 0;
    double end = 0;
    if (key == std::string_view("^result")) vrnGetString(session, "text", &text);
    vrnGetDouble(session, "begin-ms", &begin);
    if (vrnGetDouble(session, "end-ms", &end) != VRN_RC_OK) return vrnGetResultCode(session);
    self.events_.push_back({text, begin - self.startMs_, end - self.startMs_, {}});
    if (self.model_.hasWords) {
      if (const VrnRC code = vrnForEach(session, "word-iterator", self.onWord_); code != VRN_RC_OK) return code;
    }
    return vrnGetResultCode(session);
  }

  static VrnRC onWord(VrnSession session, const char*, void* data) {
    auto& self = *static_cast<Listener*>(data);
    const char* text = "";
    double begin = 0;
    double end = 0;
    vrnGetString(session, "text", &text);
    vrnGetDouble(session, "begin-ms", &begin);
    vrnGetDouble(session, "end-ms", &end);
    self.events_.back().words.push_back({text, begin - self.startMs_, end - self.startMs_});
    return vrnGetResultCode(session);
  }

  const Model& model_;
  VrnSession session_ = nullptr;
  VrnCallback onWord_ = nullptr;
  std::minstd_rand random_;
  double startMs_ = 0;
  Events events_;
};

// What the process holds in memory, the runtimes' own heaps included.
double residentMegabytes() {
  size_t pages = 0;
  size_t resident = 0;
  std::ifstream("/proc/self/statm") >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

size_t wordsOf(const Events& events) {
  size_t words = 0;
  for (const Event& event : events) words += event.words.size();
  return words;
}

bool soak(const Model& model, int rounds) {
  const Samples spoken = makeRound(model, model.speech);
  const Samples quiet = makeRound(model, {});
  vrnTearDown();
  const CountingHeap heap;
  bool held = false;
  {
    Listener listener(model, 1);
    Events expected;
    for (int i = 0; i < kWarmRounds; ++i) expected = listener.hear(spoken);

    const size_t warmBytes = heap.liveBytes();
    const size_t warmCalls = heap.allocations();
    const double warmResident = residentMegabytes();
    int wrongRounds = 0;
    const double seconds = secondsOf([&] {
      for (int i = 0; i < rounds; ++i) wrongRounds += listener.hear(spoken) != expected;
    });
    const size_t endBytes = heap.liveBytes();
    const size_t endCalls = heap.allocations();
    const double endResident = residentMegabytes();
    listener.push(quiet);
    const size_t quietCalls = heap.allocations() - endCalls;
    const Events heard = listener.end();

    const size_t events = rounds * expected.size();
    std::printf(
        "%s: %d minutes in %.1f s (%.0f times real time), %zu events with %zu words, %d minutes with a wrong "
        "one\n",
        model.name.c_str(), rounds, seconds, rounds * kRoundMs / 1000.0 / seconds, events, rounds * wordsOf(expected),
        wrongRounds);
    std::printf(
        "  heap: %zu bytes when warm, %zu at the end; %.1f calls an event, %zu in a minute without speech "
        "(%zu events)\n",
        warmBytes, endBytes, static_cast<double>(endCalls - warmCalls) / static_cast<double>(events), quietCalls,
        heard.size());
    std::printf("  resident: %.1f MB when warm, %.1f MB at the end\n", warmResident, endResident);
    held = events > 0 && wrongRounds == 0 && endBytes <= warmBytes && quietCalls == 0;
  }
  vrnTearDown();
  return held;
}

bool soakQuiet(const Model& recogniser, double hours) {
  constexpr size_t kMostGrowth = 4 << 20;
  Model model = recogniser;
  model.settings.emplace_back("decoder.result-max", 5);
  const int minutes = std::max(2, static_cast<int>(std::lround(hours * 60)));
  bool held = true;
  for (const bool noisy : {false, true}) {
    std::minstd_rand random(3);
    Samples minute(kRoundMs * kSamplesPerMs);
    vrnTearDown();
    const CountingHeap heap;
    size_t firstPeak = 0;
    size_t events = 0;
    const double seconds = secondsOf([&] {
      Listener listener(model, 1);
      for (int i = 0; i < minutes; ++i) {
        if (noisy) {
          for (int16_t& sample : minute) sample = static_cast<int16_t>(static_cast<int>(random() % 6001) - 3000);
        }
        listener.push(minute);
        events += listener.end().size();
        if (i == 0) firstPeak = heap.peakBytes();
      }
    });
    const size_t endPeak = heap.peakBytes();
    std::printf(
        "%s in %s: %d minutes in %.1f s, %zu events; heap peak %.1f MB after the first minute, %.1f MB at the "
        "end\n",
        model.name.c_str(), noisy ? "noise" : "silence", minutes, seconds, events,
        static_cast<double>(firstPeak) / (1 << 20), static_cast<double>(endPeak) / (1 << 20));
    held = held && endPeak <= firstPeak + kMostGrowth;
    vrnTearDown();
  }
  return held;
}

bool sideBySide(const Model& model) {
  const Samples spoken = makeRound(model, model.speech);
  const auto listen = [&](unsigned seed) {
    Listener listener(model, seed);
    std::vector<Events> rounds(kSideBySideRounds);
    for (Events& events : rounds) events = listener.hear(spoken);
    return rounds;
  };

  std::vector<Events> alone;
  std::vector<std::vector<Events>> together(kThreads);
  const double one = secondsOf([&] { alone = listen(1); });
  const double all = secondsOf([&] {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { together[i] = listen(2 + i); });
  });
  const auto equal = std::ranges::count(together, alone);
  const double speedUp = kThreads * one / all;
  std::printf(
      "%s, %d sessions on as many threads: %td hear what one alone hears, at %.2f times its throughput (%.1f "
      "and %.1f s for %d minutes each; %.0f wanted)\n",
      model.name.c_str(), kThreads, equal, speedUp, one, all, kSideBySideRounds, kLeastSpeedUp);
  return equal == kThreads && speedUp >= kLeastSpeedUp;
}

bool soakLvcsr(double hours) {
  constexpr double kCyclesPerHour = 3'600'000.0 / 720;
  const auto cycles = std::max<uint64_t>(10, std::llround(hours * kCyclesPerHour));
  bool held = true;
  const std::pair<SoakGraph, const char*> graphs[] = {
      {SoakGraph::Ready, "hclg"}, {SoakGraph::Lazy, "hc with lg"}, {SoakGraph::LazyKept, "hc with lg kept"}};
  for (const auto& [graph, name] : graphs) {
    DecoderSoak soak;
    const double seconds = secondsOf([&] { soak = soakDecoder(cycles, graph); });
    std::printf("decoder, %s: %.2f hours (%llu frames) in %.1f s, %llu results, %llu wrong%s%s\n", name,
                static_cast<double>(soak.frames) * 15 / 3.6e6, static_cast<unsigned long long>(soak.frames), seconds,
                static_cast<unsigned long long>(soak.results), static_cast<unsigned long long>(soak.wrongResults),
                soak.firstWrong.empty() ? "" : ", first: ", soak.firstWrong.c_str());
    std::printf(
        "  heap: %llu calls an utterance, %llu frames off the checks with calls, %llu uneven utterances, "
        "peak grew %lld bytes\n",
        static_cast<unsigned long long>(soak.callsPerCycle), static_cast<unsigned long long>(soak.callsOffChecks),
        static_cast<unsigned long long>(soak.unevenCycles), static_cast<long long>(soak.peakGrowthBytes));
    // A composition that forgets its states at each utterance makes them again, calling the heap as it goes.
    const bool callsExpected = graph == SoakGraph::Lazy;
    held = held && soak.results == soak.frames / 48 && soak.wrongResults == 0 && soak.unevenCycles == 0 &&
           soak.peakGrowthBytes == 0 && (callsExpected || soak.callsOffChecks == 0);
  }
  return held;
}

// Writes the models into `folder`.
std::vector<Model> makeModels(const TempDir& folder) {
  const std::string bin = buildPath("bin/");
  const auto make = [](const std::string& command) {
    const CommandResult made = runCommand(command);
    if (made.exitCode != 0) throw std::runtime_error(command + ": " + made.err);
  };
  std::vector<Model> models;
  make(bin + "make-spotter -o " + folder / "spotter.task" + " 'go forward' 'ten meters' 'seven of clubs'");
  models.push_back({.name = "spotter", .path = folder / "spotter.task", .event = "^result", .speech = longSpeech()});
  make(bin + "make-vad -o " + folder / "vad.task");
  models.push_back({.name = "vad", .path = folder / "vad.task", .event = "^end", .speech = longSpeech()});
  make(bin + "make-recogniser -o " + folder / "lvcsr.task" + " -l " +
       sourcePath("tests/stt/data/kenlm/arpa/small-o2.arpa"));
  models.push_back(
      {.name = "lvcsr", .path = folder / "lvcsr.task", .event = "^result", .speech = longSpeech(), .hasWords = true});
#ifdef ORRIVOX_WITH_ONNX
  // The tone net of six tokens, which hears each of these tones as one of its words.
  writeFile(folder / "tokens.txt", "\u2581how\n\u2581far\n\u2581is\n\u2581berlin\n\u2581from\n\u2581oslo\n");
  make(bin + "make-stt --no-vad -o " + folder / "stt.task" + " --tokens " + folder / "tokens.txt" + " --am " +
       buildPath("tests/graphs/tone_six.onnx"));
  // One thread a session: the net is small, and many sessions share the processors.
  models.push_back({.name = "stt",
                    .path = folder / "stt.task",
                    .event = "^result",
                    .speech = toneSequence({300, 800, 1100, 2200, 3800, 6000}),
                    .hasWords = true,
                    .silentGaps = true,
                    .endsOnStop = true,
                    .settings = {{"acmodel.intra-op-threads", 1}}});
#endif
  return models;
}

bool run(double hours, const std::vector<std::string>& names) {
  const TempDir folder;
  const int rounds = std::max(1, static_cast<int>(std::lround(hours * 60)));
  const std::vector<Model> models = makeModels(folder);
  const auto named = [&](const std::string& name) {
    return names.empty() || std::ranges::find(names, name) != names.end();
  };
  for (const std::string& name : names) {
    if (name != "decoder" && name != "quiet" && std::ranges::find(models, name, &Model::name) == models.end()) {
      throw std::runtime_error("No model " + name);
    }
  }
  bool held = !named("decoder") || soakLvcsr(hours);
  if (std::ranges::find(names, "quiet") != names.end()) {
    held = soakQuiet(*std::ranges::find(models, "lvcsr", &Model::name), hours) && held;
  }
  for (const Model& model : models) {
    if (!named(model.name)) continue;
    held = soak(model, rounds) && held;
    if (model.event == "^result") held = sideBySide(model) && held;
  }
  return held;
}

}  // namespace
}  // namespace vrn::test

int main(int argc, char** argv) {
  const std::vector<std::string> names(argv + std::min(argc, 2), argv + argc);
  try {
    return vrn::test::run(argc > 1 ? std::atof(argv[1]) : 24, names) ? 0 : 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "soak_bench: %s\n", error.what());
    return 1;
  }
}
