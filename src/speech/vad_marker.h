// What a voice-activity detector tells the elements behind it, on a "marker" channel, at each event of an utterance.
#pragma once

#include <cstdint>

namespace vrn {

struct VadMarker {
  static constexpr const char* kRcName = "marker";

  enum class Kind : int32_t { Begin, HoldOverReached, End, Limit, Silence };

  double frameMs = 0;
  double beginMs = 0;
  uint64_t originSample = 0;  // In begin markers only.
  uint64_t sample = 0;        // Where the event lies in the stream.
  int32_t sampleRate = 0;
  Kind kind = Kind::Begin;
};

}  // namespace vrn
