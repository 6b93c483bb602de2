// What the voice-activity core listens to: the log energies of six bands of 8 kHz audio, split off by a tree of
// half-band filters. Each of those is a pair of all-pass sections, one for the even samples and one for the odd.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vrn {

inline constexpr size_t kVadBandCount = 6;
inline constexpr size_t kVadLongestFrame = 240;  // 30 ms.

struct VadFeatures {
  // Decibels in Q4, of the bands that end at 250, 500, 1000, 2000, 4000 and 3000 Hz: a split mirrors its upper half.
  std::array<int16_t, kVadBandCount> levels;
  bool hasSignal;  // More than digital silence, and so worth learning from.
};

class VadBands {
 public:
  // From 16 kHz to 8 kHz. `output` is half as long as `input`.
  void downsample(std::span<const int16_t> input, std::span<int16_t> output);

  // The frame has 80, 160 or 240 samples.
  VadFeatures analyze(std::span<const int16_t> frame);

 private:
  void highPass(std::span<int16_t> samples);

  std::array<int32_t, 2> downsampling_{};
  std::array<std::array<int16_t, 2>, kVadBandCount - 1> splits_{};
  std::array<int16_t, 2> highPassInputs_{};
  std::array<int16_t, 2> highPassOutputs_{};
};

}  // namespace vrn
