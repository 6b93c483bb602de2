// The program's input and output, and the channels of the model that they go to.
#pragma once

#include "client.h"
#include "options.h"
#include "output_file.h"

namespace orrivox {

inline constexpr const char* kAudioOutput = "<-audio-pcm";

// The named files, one after the other, or else live audio. A failure stays kept.
void attachInput(VrnSession session, const Options& options);

// The output file; one without a stream if none was asked for, or the model has no output.
OutputFile attachOutput(VrnSession session, const Options& options);

}  // namespace orrivox
