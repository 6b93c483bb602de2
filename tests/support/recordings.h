// Real speech, and signals that are hard on fixed-point arithmetic. All are 16-bit mono at 16000 samples per second.
// The recordings are those of Debian's pocketsphinx-testdata; a missing one throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vrn::test {

using Samples = std::vector<int16_t>;

inline constexpr int kRecordingRate = 16000;

// `name` is a .raw or .wav file of the package, such as "goforward.raw" or "cards/001.wav".
std::string recordingPath(const std::string& name);
Samples loadRecording(const std::string& name);

// "Go forward ten meters": 2.8 s, with silence around it.
Samples shortSpeech();

// Several speakers, one recording after the other: about 40 s.
Samples longSpeech();

// Nothing, one sample, silence, constants, full-scale square waves and clicks, and noise from one bit to full scale.
std::vector<Samples> extremeSignals();

// Pure tones of 0.4 s at the given frequencies, with 0.3 s of silence before, between and after them.
Samples toneSequence(const std::vector<double>& hertz);

}  // namespace vrn::test
