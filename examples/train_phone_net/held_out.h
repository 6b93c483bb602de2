// Speech that the net does not learn from, to tune the spotter's operating points on: the recorded prompts that the
// training leaves out, and random sentences read by espeak-ng's English voices, which it does not hear either.
#pragma once

#include <string>

#include "train_phone_net/corpus.h"

namespace vrn::examples {

inline constexpr const char* kHeldOutAudio = "audio.raw";
inline constexpr const char* kHeldOutPrompts = "prompts.tsv";

// Writes into an existing folder "audio.raw", the utterances one after another as 16-bit samples at 16 kHz with half a
// second of silence after each, and "prompts.tsv", a line for each utterance with the second at which its silence ends,
// a tab, its words in lower case between blanks, a tab and the name of its voice. Answers the samples written. Throws
// on failure, which leaves both files as they were.
size_t writeHeldOutFiles(const std::string& folder, const Corpus& corpus);

}  // namespace vrn::examples
