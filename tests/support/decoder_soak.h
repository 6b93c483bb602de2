// Hours of frames through "decoder-zarn" in a bin: the same pause, word and pause over and over, each utterance ended
// by its trailing pause. Each result must carry the word's absolute times, and the heap must stay as it was.
#pragma once

#include <cstdint>
#include <string>

namespace vrn::test {

struct DecoderSoak {
  uint64_t frames = 0;
  uint64_t results = 0;
  uint64_t wrongResults = 0;  // Another text, or times that are not those of the word in the stream.
  std::string firstWrong;     // As "what came / what was due".
  // Once warm: pushes that called the heap although no partial check was due, cycles whose heap calls or live bytes
  // differ from those of the first warm cycle, and the growth of the peak.
  uint64_t callsOffChecks = 0;
  uint64_t unevenCycles = 0;
  int64_t peakGrowthBytes = 0;
  uint64_t callsPerCycle = 0;
};

// The graph: ready, or hc and lg composed as the search goes, which by default forgets its states at each utterance
// (and so calls the heap as it makes them again) or with "reset-composition" 0 keeps them.
enum class SoakGraph { Ready, Lazy, LazyKept };

// Runs `cycles` cycles of 48 frames of 15 ms (720 ms): 6 frames of pause, the word "ab" in 8 frames, 34 of pause.
DecoderSoak soakDecoder(uint64_t cycles, SoakGraph graph = SoakGraph::Ready);

}  // namespace vrn::test
