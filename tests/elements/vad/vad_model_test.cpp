// The model of make-vad, on real speech.
#include "make_vad/vad_model.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

#include "core/stream/wave_format.h"
#include "support/every_way.h"
#include "support/paths.h"
#include "support/recordings.h"

namespace vrn::test {
namespace {

constexpr size_t kFrame = 240;
constexpr size_t kGap = 2 * kRecordingRate;
constexpr size_t kSamplesPerMs = kRecordingRate / 1000;

struct Span {
  size_t begin;
  size_t end;
};

std::string bytesIn(const Samples& audio, Span span) {
  return bytesOf(audio).substr(2 * span.begin, 2 * (span.end - span.begin));
}

// Recordings with digital silence before, between and after them.
struct Programme {
  explicit Programme(const std::vector<std::string>& names) : audio(kGap) {
    double energy = 0;
    size_t count = 0;
    for (const std::string& name : names) {
      const Samples speech = loadRecording(name);
      utterances.push_back({audio.size(), audio.size() + speech.size()});
      audio.insert(audio.end(), speech.begin(), speech.end());
      audio.resize(audio.size() + kGap);
      for (const double sample : speech) energy += sample * sample;
      count += speech.size();
    }
    level = std::sqrt(energy / static_cast<double>(count));
  }

  // The share of the recordings' samples that lie in the regions.
  double shareIn(const std::vector<Span>& regions) const {
    size_t found = 0;
    size_t spoken = 0;
    for (const Span utterance : utterances) {
      spoken += utterance.end - utterance.begin;
      for (const Span region : regions) {
        found += std::max(std::min(region.end, utterance.end), std::max(region.begin, utterance.begin)) -
                 std::max(region.begin, utterance.begin);
      }
    }
    return static_cast<double>(found) / static_cast<double>(spoken);
  }

  Samples audio;
  std::vector<Span> utterances;
  double level;  // The root mean square of the recordings.
};

Samples withNoise(Samples audio, double level) {
  std::mt19937 random(1);
  std::normal_distribution<double> noise(0, level);
  for (int16_t& sample : audio) sample = saturate16(sample + noise(random));
  return audio;
}

class VadProgram : public testing::Test {
 protected:
  VadProgram() { EXPECT_EQ(runCommand(buildPath("bin/make-vad") + " -o " + dir / "vad.task").exitCode, 0); }

  // The regions that the program reports, after checking that it has saved exactly those.
  std::vector<Span> regionsIn(const Samples& audio) {
    const TempDir saved;
    writeFile(dir / "in.raw", bytesOf(audio));
    const CommandResult result = runCommand(buildPath("bin/orrivox") + " -v -t " + dir / "vad.task" + " -d " +
                                            saved.path() + " " + dir / "in.raw");
    EXPECT_EQ(result.exitCode, 0) << result.err;

    std::vector<Span> regions;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
      size_t beginMs = 0;
      size_t endMs = 0;
      if (!line.ends_with("VAD speech region.")) continue;
      std::istringstream(line) >> beginMs >> endMs;
      regions.push_back({beginMs * kSamplesPerMs, endMs * kSamplesPerMs + kFrame});
      const std::string file = readFile(saved / (std::to_string(beginMs) + ".wav"));
      EXPECT_TRUE(sameBytes(file.substr(kWaveHeaderSize), bytesIn(audio, regions.back()))) << line;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(saved.path()), {}), std::ssize(regions));
    return regions;
  }

  TempDir dir;
};

TEST_F(VadProgram, ReportsAndSavesOneRegionForEachUtteranceCleanOrInNoise) {
  const std::string book = "librivox/sense_and_sensibility_01_austen_64kb-";
  const Programme programme({"goforward.raw", "numbers.raw", "something.raw", "cards/001.wav", "cards/002.wav",
                             "cards/005.wav", book + "0880.wav", book + "0930.wav"});
  for (const Samples& audio : {programme.audio, withNoise(programme.audio, programme.level / 10)}) {
    const std::vector<Span> regions = regionsIn(audio);
    ASSERT_EQ(regions.size(), programme.utterances.size());
    for (size_t i = 0; i < regions.size(); ++i) {
      const Span utterance = programme.utterances[i];
      EXPECT_GT(regions[i].begin + 200 * kSamplesPerMs, utterance.begin) << i;
      EXPECT_LT(regions[i].end, utterance.end + 200 * kSamplesPerMs) << i;
      EXPECT_GT(regions[i].end - regions[i].begin, (utterance.end - utterance.begin) / 3) << i;
    }
  }
}

// The detector follows the noise floor: at 10 and at 5 dB below the level of the recordings, most of their stretches
// lie in regions, and no region strays far from them.
TEST_F(VadProgram, FindsMostOfTheSpeechInLoudNoise) {
  const std::string book = "librivox/sense_and_sensibility_01_austen_64kb-";
  const Programme programme({"goforward.raw", "numbers.raw", "something.raw", "cards/001.wav", "cards/002.wav",
                             "cards/005.wav", book + "0880.wav", book + "0930.wav"});
  for (const auto& [divisor, share] : {std::pair{std::sqrt(10.0), 0.65}, std::pair{std::sqrt(std::sqrt(10.0)), 0.52}}) {
    const std::vector<Span> regions = regionsIn(withNoise(programme.audio, programme.level / divisor));
    EXPECT_GT(programme.shareIn(regions), share) << divisor;
    for (const Span region : regions) {
      EXPECT_TRUE(std::ranges::any_of(programme.utterances,
                                      [&](Span utterance) {
                                        return region.begin + 300 * kSamplesPerMs > utterance.begin &&
                                               region.end < utterance.end + 300 * kSamplesPerMs;
                                      }))
          << region.begin / kSamplesPerMs << " " << region.end / kSamplesPerMs;
    }
  }
}

// White noise fills the upper bands, where speech has little energy, so the energy counts them less: in white noise at
// 10 and at 3 dB below the level of all the recordings, most of their stretches are still found.
TEST_F(VadProgram, FindsMostOfTheSpeechInWhiteNoise) {
  const std::string book = "librivox/sense_and_sensibility_01_austen_64kb-";
  std::vector<std::string> names = {"goforward.raw", "numbers.raw", "something.raw"};
  for (const char* card : {"001", "002", "003", "004", "005"}) names.push_back("cards/" + std::string(card) + ".wav");
  for (const char* page : {"0870", "0880", "0890", "0920", "0930"}) names.push_back(book + page + ".wav");
  const Programme programme(names);
  for (const auto& [db, share] : {std::pair{10.0, 0.785}, std::pair{3.0, 0.51}}) {
    const double found =
        programme.shareIn(regionsIn(withNoise(programme.audio, programme.level / std::pow(10, db / 20))));
    EXPECT_GT(found, share) << db;
  }
}

TEST_F(VadProgram, ReportsNothingInNoiseOrSilence) {
  const Samples silence(12 * kRecordingRate);
  for (const Samples& audio : {silence, withNoise(silence, 3), withNoise(silence, 3000)}) {
    EXPECT_EQ(regionsIn(audio).size(), 0U);
  }
}

TEST(VadModel, PassesOnExactlyItsRegionsThreadedOrNot) {
  // The stream ends in the middle of the second utterance.
  Samples audio = Programme({"cards/001.wav", "cards/002.wav"}).audio;
  audio = withNoise({audio.begin() + kGap - 8000, audio.end() - kGap - 16000}, 30);
  Samples padded = audio;
  padded.resize(audio.size() + 5 * kFrame);

  std::optional<std::string> firstEvents;
  for (const Way& way : kEveryWay) {
    std::string events;
    std::string expected;
    const auto listen = [&](ModelRig& rig) {
      for (const char* event : {"^end", "^limit"}) {
        rig.on(event, [&, event] {
          const auto begin = static_cast<size_t>(rig.get<double>("begin-sample"));
          const auto end = static_cast<size_t>(rig.get<double>("end-sample")) + kFrame;
          events += std::to_string(begin) + " " + std::to_string(end) + " " + event + "\n";
          expected += bytesIn(padded, {begin, end});
        });
      }
    };
    const std::string passed = runOneWay(way, buildVadModel, bytesOf(audio), listen).at(0);
    EXPECT_TRUE(sameBytes(passed, expected)) << way.name;
    EXPECT_EQ(std::ranges::count(events, '\n'), 2) << way.name;
    if (!firstEvents) firstEvents = events;
    EXPECT_EQ(events, *firstEvents) << way.name;
  }
}

}  // namespace
}  // namespace vrn::test
