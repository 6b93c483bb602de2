// A task model that finds the speech in 16 kHz audio by its energy, and passes it on. It needs no trained data.
//
//                                                                   "weights"
//                                                                       v
//   "audio-pcm" -> "pad" -> "history" -> "spectrum" -> "denoise" -> "weighted" -> "synth" -> "fbank" -> "drain"
//                               :                                                              '-- energy --> "vad" ->
//                               "audio-pcm"
//                               '. . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . . .'
#pragma once

#include <string>

#include "model_builder/model_builder.h"

namespace vrn {

// Fills an empty model, whose task type should be "vad". The element types must have been registered.
void buildVadModel(ModelBuilder& model);

// The detector alone, on the input "audio-pcm", its elements' names led by `prefix`: `prefix` + "vad" gives the audio
// of the speech, and marks where each region begins and ends on its output "marker".
void addEnergyDetector(BinBuilder& model, const std::string& prefix);

}  // namespace vrn
