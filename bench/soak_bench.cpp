// A day of listening, through the public interface: soak_bench [HOURS] [decoder]
//
// One stretch of real speech is pushed over and over, in chunks of random size, through the example spotter and the
// voice-activity model. Every repeat must give the events of an early one, moved by exactly its place in the day, and
// the heap must stay as it was. Then eight sessions run side by side, and must each hear what one alone hears and
// together get through at least six times as much. The exit code says whether all that held; run it on a quiet machine.
//
// The LVCSR decoder in a bin gets as many hours of scripted frames, pause, word and pause (only these with
// "decoder"): each utterance must keep its word's absolute times, and the heap its size.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <utility>

#include "support/counting_heap.h"
#include "support/decoder_soak.h"
#include "support/paths.h"
#include "support/recordings.h"
#include "vrn.h"

namespace vrn::test {
namespace {

constexpr size_t kRoundMs = 60'000;  // A whole number of frames.
constexpr size_t kSamplesPerMs = kRecordingRate / 1000;
constexpr size_t kLargestChunk = 4000;
constexpr int kWarmRounds = 5;  // The detector's levels have settled by then.
constexpr int kThreads = 8;
constexpr double kLeastSpeedUp = 6;  // Of eight sessions on as many threads, over one.

struct Event {
  std::string text;
  double beginMs;
  double endMs;
  bool operator==(const Event&) const = default;
};
using Events = std::vector<Event>;

// One round: quiet noise, with speech from its fifth second on if that is wanted.
Samples makeRound(const Samples& speech) {
  std::minstd_rand random(1);
  Samples round(kRoundMs * kSamplesPerMs);
  for (int16_t& sample : round) sample = static_cast<int16_t>(random() % 41) - 20;
  std::ranges::copy(speech, round.begin() + 5 * kRecordingRate);
  return round;
}

class Listener {
 public:
  Listener(const std::string& model, const char* event, unsigned seed) : random_(seed) {
    vrnNew(&session_, VRN_VERSION);
    vrnLoad(session_, vrnStreamFromFileName(model.c_str(), "r"));
    vrnSetHandler(session_, event, vrnNewCallback(onEvent, nullptr, this));
    if (event != std::string_view("^result")) {
      static constexpr VrnStreamOps kDrain{.name = "drain",
                                           .write = [](VrnStream, const void*, size_t n) { return n; }};
      vrnSetStream(session_, "<-audio-pcm", vrnStreamNew(&kDrain, nullptr, 0, 1));
    }
  }
  ~Listener() { vrnRelease(session_); }

  // The events of one round, with times from its start.
  Events hear(const Samples& round) {
    for (size_t at = 0; at < round.size();) {
      const size_t count = std::min(1 + random_() % kLargestChunk, round.size() - at);
      if (vrnPush(session_, "->audio-pcm", &round[at], count * sizeof(int16_t)) != VRN_RC_OK) {
        throw std::runtime_error(vrnGetErrorMessage(session_));
      }
      at += count;
    }
    startMs_ += kRoundMs;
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
    if (vrnGetDouble(session, "end-ms", &end) == VRN_RC_OK) {
      self.events_.push_back({text, begin - self.startMs_, end - self.startMs_});
    }
    return vrnGetResultCode(session);
  }

  VrnSession session_ = nullptr;
  std::minstd_rand random_;
  double startMs_ = 0;
  Events events_;
};

template <typename Work>
double secondsOf(Work work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool soak(const char* name, const std::string& model, const char* event, int rounds) {
  const Samples spoken = makeRound(longSpeech());
  const Samples quiet = makeRound({});
  vrnTearDown();
  const CountingHeap heap;
  bool held = false;
  {
    Listener listener(model, event, 1);
    Events expected;
    for (int i = 0; i < kWarmRounds; ++i) expected = listener.hear(spoken);

    const size_t warmBytes = heap.liveBytes();
    const size_t warmCalls = heap.allocations();
    int wrongRounds = 0;
    const double seconds = secondsOf([&] {
      for (int i = 0; i < rounds; ++i) wrongRounds += listener.hear(spoken) != expected;
    });
    const size_t endBytes = heap.liveBytes();
    const size_t endCalls = heap.allocations();
    listener.hear(quiet);
    const size_t quietCalls = heap.allocations() - endCalls;

    const size_t events = rounds * expected.size();
    std::printf("%s: %d minutes in %.1f s, %zu events, %d minutes with a wrong one\n", name, rounds, seconds, events,
                wrongRounds);
    std::printf("  heap: %zu bytes when warm, %zu at the end; %.1f calls an event, %zu in a minute without events\n",
                warmBytes, endBytes, static_cast<double>(endCalls - warmCalls) / events, quietCalls);
    held = events > 0 && wrongRounds == 0 && endBytes <= warmBytes && quietCalls == 0;
  }
  vrnTearDown();
  return held;
}

bool sideBySide(const std::string& model) {
  constexpr int kRounds = 60;
  const Samples spoken = makeRound(longSpeech());
  const auto listen = [&](unsigned seed) {
    Listener listener(model, "^result", seed);
    std::vector<Events> rounds(kRounds);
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
      "%d sessions on as many threads: %td hear what one alone hears, at %.2f times its throughput (%.0f wanted)\n",
      kThreads, equal, speedUp, kLeastSpeedUp);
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

bool run(double hours) {
  const TempDir folder;
  const std::string spotter = folder / "spotter.task";
  const std::string detector = folder / "vad.task";
  const CommandResult made =
      runCommand(buildPath("bin/make-spotter") + " -o " + spotter + " 'go forward' 'ten meters' 'seven of clubs' && " +
                 buildPath("bin/make-vad") + " -o " + detector);
  if (made.exitCode != 0) throw std::runtime_error(made.err);

  const int rounds = std::max(1, static_cast<int>(std::lround(hours * 60)));
  const bool spotterHeld = soak("spotter", spotter, "^result", rounds);
  const bool detectorHeld = soak("voice activity", detector, "^end", rounds);
  return sideBySide(spotter) && spotterHeld && detectorHeld;
}

}  // namespace
}  // namespace vrn::test

int main(int argc, char** argv) {
  const double hours = argc > 1 ? std::atof(argv[1]) : 24;
  if (argc > 2 && std::string_view(argv[2]) == "decoder") return vrn::test::soakLvcsr(hours) ? 0 : 1;
  return vrn::test::soakLvcsr(hours) && vrn::test::run(hours) ? 0 : 1;
}
