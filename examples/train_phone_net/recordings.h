// Prompts of telephone services that people recorded in other languages, with their transcripts. Their sounds are
// nearly all English sounds too, and their speakers are real.
#pragma once

#include "train_phone_net/corpus.h"

namespace vrn::examples {

// Every tenth prompt of each voice is kept apart from the training, to tune the spotter on.
enum class Slice { Training, HeldOut };

// The prompts of these voices (with the names of their languages), decoded and phonemised, with their labels spread
// evenly, for an alignment to place. Throws if a voice's prompts are not installed.
Corpus readRecordings(std::span<const Voice> voices, Slice slice, unsigned threads);

}  // namespace vrn::examples
