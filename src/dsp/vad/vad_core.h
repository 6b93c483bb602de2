// Decides for each 10, 20 or 30 ms of audio whether it holds speech, in fixed point.
//
// Every band has two mixtures of two Gaussians, one for noise and one for speech, which adapt to what they hear. A
// frame is speech when the likelihood ratio is high enough in one band or over all of them, and for a hang-over
// afterwards.
#pragma once

#include "core/base/memory.h"
#include "dsp/vad/vad_bands.h"

namespace vrn {

enum class VadDecision { None = -1, NoSpeech = 0, Speech = 1 };

// The higher the mode, from 0, the more readily a frame is called noise.
inline constexpr int kVadModeCount = 4;

// A smoothed low quantile of a band's levels over the last hundred frames. Q4.
struct VadNoiseFloor {
  static constexpr int16_t kInitialLevel = 1600;

  struct Minimum {
    int16_t level = 10000;
    int16_t age = 0;
  };

  std::array<Minimum, 16> minima;  // Ascending.
  int16_t level = kInitialLevel;
};

// Q7 decibels.
struct VadMixture {
  std::array<int16_t, 2> means;
  std::array<int16_t, 2> deviations;
};

struct VadBandModel {
  VadMixture noise;
  VadMixture speech;
  VadNoiseFloor floor;
};

struct VadCore {
  VadBands bands;
  std::array<VadBandModel, kVadBandCount> models{};
  uint64_t framesLearnt = 0;
  int hangOver = 0;  // Frames left.
  int speechRun = 0;
  int mode = 0;
  bool isInitialized = false;
};

inline Owned<VadCore> vadCoreCreate() { return makeOwned<VadCore>(); }

// Restores the initial models, and mode 0.
void vadCoreInit(VadCore& core);

// False for an unknown mode, and before vadCoreInit.
bool vadCoreSetMode(VadCore& core, int mode);

// Whether this is 10, 20 or 30 ms at 8000 or 16000 samples per second.
bool vadCoreCheckFormat(size_t sampleRate, size_t sampleCount);

// None for any other format, and before vadCoreInit.
VadDecision vadCoreProcess(VadCore& core, size_t sampleRate, std::span<const int16_t> frame);

}  // namespace vrn
