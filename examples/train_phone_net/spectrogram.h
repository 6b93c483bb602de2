// The frames of an utterance, and random changes to them that stand for other speakers and other microphones.
//
// A synthetic voice says a phone in nearly the same way every time. A net that saw only that would rely on details
// that no person shares, so every frame is bent a little, differently each time it is used.
#pragma once

#include <array>

#include "dsp/features/fbank.h"
#include "train_phone_net/scene.h"

namespace vrn::examples {

inline constexpr size_t kBands = 40;
inline constexpr float kShiftMs = 15, kWindowMs = 25;

struct Frame {
  std::array<float, kBands> bands;  // Natural logarithms of power, less the filter bank's mean.
  uint16_t state;
};

using Spectrogram = std::vector<Frame>;

// What the filter bank gives the net for a logarithm of 1.
inline constexpr float kFeatureScale = 1536;

RecordPtr<FbankConstants> makeFilterBank(float shiftMs = kShiftMs);

Spectrogram analyse(const FbankConstants& filterBank, const Scene& scene, const Utterance& utterance);

void distort(Spectrogram& frames, Random& random);

}  // namespace vrn::examples
