/*
 * Supplies 16-bit sample vectors, some read from disk and some computed. Loading goes through
 * recordingPath, which checks that the file exists, and then loadRecording, which decodes it. The
 * computed signals need no files and repeat exactly, as their noise has a fixed seed.
 */
#include "support/recordings.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <stdexcept>

#include "support/paths.h"

namespace vrn::test {

std::string recordingPath(const std::string& name) {
  std::string path = "/usr/share/pocketsphinx/test/data/" + name;
  if (!std::filesystem::exists(path)) throw std::runtime_error(path + " is missing; run scripts/setup.sh");
  return path;
}

Samples loadRecording(const std::string& name) {
  constexpr size_t kWaveHeaderSize = 44;
  const std::string bytes = readFile(recordingPath(name));
  Samples samples;
  // The header is skipped by size and not parsed. An odd last byte is dropped.
  for (size_t i = name.ends_with(".wav") ? kWaveHeaderSize : 0; i + 1 < bytes.size(); i += 2) {
    // Low byte first: FE FF gives 0xFFFE, which is -2. Without the casts to uint8_t a negative
    // char would spread its sign over the high byte.
    samples.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
  }
  return samples;
}

Samples shortSpeech() { return loadRecording("goforward.raw"); }

Samples longSpeech() {
  Samples samples;
  const auto append = [&](const std::string& name) {
    const Samples more = loadRecording(name);
    samples.insert(samples.end(), more.begin(), more.end());
  };
  for (const char* name : {"goforward.raw", "numbers.raw", "something.raw", "cards/002.wav", "cards/005.wav"}) {
    append(name);
  }
  for (const std::string number : {"0870", "0880", "0890", "0920", "0930"}) {
    append("librivox/sense_and_sensibility_01_austen_64kb-" + number + ".wav");
  }
  return samples;
}

std::vector<Samples> extremeSignals() {
  constexpr size_t kLength = 2000;
  std::vector<Samples> signals{{}, {INT16_MIN}};
  for (const int16_t level : {0, 1, 16384, INT16_MAX, INT16_MIN}) signals.emplace_back(kLength, level);
  // At 16000 samples per second, a half period of 1 is 8000 Hz and one of 50 is 160 Hz.
  for (const size_t halfPeriod : {1, 2, 3, 8, 50}) {
    Samples& square = signals.emplace_back(kLength);
    for (size_t i = 0; i < kLength; ++i) square[i] = i / halfPeriod % 2 ? INT16_MIN : INT16_MAX;
  }
  Samples& clicks = signals.emplace_back(kLength);
  for (size_t i = 100; i < kLength; i += 411) clicks[i] = INT16_MAX;
  std::mt19937 random(1);
  for (const int quietBits : {0, 1, 7, 15}) {
    for (int16_t& sample : signals.emplace_back(kLength)) {
      // The inner cast makes the shift keep the sign: 0 bits leave full scale, 15 leave just 0 and
      // -1.
      sample = static_cast<int16_t>(static_cast<int16_t>(random()) >> quietBits);
    }
  }
  return signals;
}

Samples toneSequence(const std::vector<double>& hertz) {
  // Multiplying first keeps the integer division exact: 4800 samples, where 3 / 10 alone would be
  // 0. One tone with both gaps makes 16000 samples.
  constexpr int kGap = kRecordingRate * 3 / 10;
  constexpr int kTone = kRecordingRate * 4 / 10;
  Samples samples(kGap, 0);
  for (const double frequency : hertz) {
    for (int i = 0; i < kTone; ++i) {
      samples.push_back(static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * frequency * i / kRecordingRate)));
    }
    samples.insert(samples.end(), kGap, 0);
  }
  return samples;
}

}  // namespace vrn::test
