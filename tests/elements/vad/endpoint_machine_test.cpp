#include "elements/vad/endpoint_machine.h"

#include <gtest/gtest.h>

#include <functional>

namespace vrn {
namespace {

using Runs = std::vector<std::pair<int, int32_t>>;  // So many frames of a value.

EndpointMachine newMachine() {
  EndpointMachine machine;
  machine.config = {.leadingSilence = 500,
                    .trailingSilence = 50,
                    .maxRecording = 200,
                    .backoff = 10,
                    .holdOver = 10,
                    .floorBlip = 5,
                    .noiseBlip = 5,
                    .speechBlip = 5,
                    .minDuration = 20,
                    .shortTerm = {3467},
                    .longTerm = {4090},
                    .silenceThreshold = 800,
                    .speechThreshold = 1400,
                    .floorThreshold = -4000,
                    .ignoreThreshold = -2000};
  return machine;
}

// Up to the first endpoint: the begin, the released frames with adjacent runs joined, and the endpoint.
std::string story(EndpointMachine& machine, const Runs& runs) {
  std::string text;
  std::vector<std::pair<uint64_t, uint64_t>> released;
  const auto ending = [&](const std::string& last) {
    for (const auto& [from, to] : released) text += "[" + std::to_string(from) + "," + std::to_string(to) + ") ";
    return text + last;
  };
  for (const auto& [count, value] : runs) {
    for (int i = 0; i < count; ++i) {
      const std::string when = " at " + std::to_string(machine.frame());
      const FrameClass frameClass = machine.classify(value);
      machine.updateLevels(value, frameClass);
      const auto [state, emission] = machine.step(frameClass);
      if (emission.kind == Emission::Kind::Begin) text += "begin " + std::to_string(emission.beginFrame) + when + " ";
      if (emission && (released.empty() || released.back().second != emission.from))
        released.emplace_back(emission.from, 0);
      if (emission) released.back().second = emission.to;
      if (isEndpoint(state)) return ending((state == ES_END ? "end" : state == ES_LIMIT ? "limit" : "silence") + when);
    }
  }
  return ending("open");
}

TEST(EndpointMachine, FindsTheRegionOfEachCourseOfEnergies) {
  constexpr int32_t kLoud = 5000;
  const struct {
    const char* name;
    Runs runs;
    const char* expected;
    std::function<void(EndpointMachine&)> prepare;
  } cases[] = {
      {"one utterance", {{100, 0}, {50, kLoud}, {99, 0}}, "begin 90 at 120 [90,161) end at 200"},
      {"a blip", {{100, 0}, {4, kLoud}, {999, 0}}, "silence at 500"},
      {"too short", {{100, 0}, {15, kLoud}, {999, 0}}, "silence at 500"},
      {"too long", {{100, 0}, {300, 4 * kLoud}}, "begin 90 at 120 [90,301) limit at 300"},
      {"a long pause", {{100, 0}, {30, kLoud}, {30, 0}, {20, kLoud}, {99, 0}}, "begin 90 at 120 [90,191) end at 230"},
      {"a resumption within the hold-over",
       {{100, 0}, {30, kLoud}, {6, 0}, {20, kLoud}},
       "begin 90 at 120 [90,156) open",
       [](EndpointMachine& m) { m.config.holdOver = 20; }},
      {"a blip in the pause",
       {{100, 0}, {30, kLoud}, {30, 0}, {3, kLoud}, {99, 0}},
       "begin 90 at 120 [90,141) end at 180"},
      {"speech from the first frame", {{40, 6 * kLoud}, {6, 0}, {1, 6 * kLoud}}, "begin 0 at 46 [0,47) open"},
      {"an early blip", {{1, 0}, {2, kLoud}, {3, 0}, {30, kLoud}}, "begin 3 at 26 [3,36) open"},
      {"a drop below the floor, which dates the onset back to the start of the wait",
       {{100, 0}, {6, -20000}, {1, kLoud}},
       "begin 0 at 106 [0,107) open",
       [](EndpointMachine& m) { m.config.ignoreThreshold = -30000; }},
      {"speech that resumes before any begin, which counts from the resumption",
       {{100, 0}, {10, kLoud}, {10, 0}, {40, kLoud}},
       "begin 110 at 140 [110,160) open"},
      {"below the ignored level", {{100, -9000}, {50, -2001}}, "open"},
      {"leading silence, with a burst too short to be speech",
       {{100, 0}, {15, kLoud}, {999, 0}},
       "[0,501) silence at 500",
       [](EndpointMachine& m) { m.config.emitsLeadingSilence = true; }},
      {"skipping and latency",
       {{52, 0}, {30, kLoud}},
       "begin 47 at 72 [47,82) open",
       [](EndpointMachine& m) { m.cues.skipTo = 50, m.config.latency = 3; }},
      {"fixed thresholds",
       {{10, 1400}, {300, 1401}},
       "begin 0 at 30 [0,211) limit at 210",
       [](EndpointMachine& m) { m.config.kind = DetectorKind::Fixed; }},
      {"two levels, of which the short one lags",
       {{100, 0}, {30, kLoud}},
       "begin 92 at 122 [92,130) open",
       [](EndpointMachine& m) { m.config.kind = DetectorKind::TwoLevels; }},
      {"primed to 1000 + 8192 * 1400 / 4096",
       {{20, 1000}, {20, 9192}, {60, 3800}, {30, 3801}},
       "begin 90 at 120 [90,130) open",
       [](EndpointMachine& m) {
         m.config.primed = true, m.cues = {40, 20, 40};
       }},
  };
  for (const auto& [name, runs, expected, prepare] : cases) {
    EndpointMachine machine = newMachine();
    if (prepare) prepare(machine);
    EXPECT_EQ(story(machine, runs), expected) << name;
  }
}

TEST(EndpointMachine, AFlushEndsSpeechAsALimitAndAPauseAsAnEnd) {
  for (const auto& [pause, expected] :
       {std::pair{0, "[130,131) limit at 130"}, {2, "[132,133) end at 132"}, {20, "end at 150"}}) {
    EndpointMachine machine = newMachine();
    story(machine, {{100, 0}, {30, 5000}, {pause, 0}});
    machine.flushing = true;
    EXPECT_EQ(story(machine, {{1, 0}}), expected);
  }
}

}  // namespace
}  // namespace vrn
