// A whole phrase-spotting task, made by hand for a language whose phones are pure tones:
//
//   "features" -> "window" -> "net" <-> "decoder" -> "results"
//
// It knows the phrases "go on" (phones g o, o n) and "no" (n o), has frames of 10 ms, and offers the usual keys.
#pragma once

#include "model_builder/model_builder.h"
#include "support/recordings.h"

namespace vrn::test {

// The element types must have been registered.
ModelBuilder toneSpotter();

// Only its input channel and its elements up to "decoder", in any bin.
void addToneSpotter(BinBuilder& model);

// 100 ms for each letter: the tone of 'g', 'o' or 'n', or silence for any other.
Samples speakTones(std::string_view phones);

// Values for all settings that "decoder-spotter" requires, followed by `more`.
BinBuilder::Settings spotterSettings(const BinBuilder::Settings& more);

}  // namespace vrn::test
