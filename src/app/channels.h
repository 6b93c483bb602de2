// The program's input and output, and the channels of the model that they go to.
#pragma once

#include "client.h"
#include "options.h"

namespace orrivox {

inline constexpr const char* kAudioOutput = "<-audio-pcm";

// The named files, one after the other, or else live audio. A failure stays kept.
void attachInput(VrnSession session, const Options& options);

// The stream of the output file; null if none was asked for, or the model has no output.
Reference<VrnStream> attachOutput(VrnSession session, const Options& options);

// Only this tells that all of the output has reached its file.
void closeOutput(VrnStream output);

}  // namespace orrivox
