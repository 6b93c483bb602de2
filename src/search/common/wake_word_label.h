// How a spotted wake word is spelt in a transcription.
#pragma once

#include "dataflow/element/instance.h"

namespace vrn {

// The element's bin may have a text "stt-ww-map" of entries "label: spelling", separated by newlines or semicolons.
// Gives each spelling of the label, ended by a newline; or, if it has none, the label with blanks for '_' and '-'.
String sttMapWakeWordLabel(Element& element, std::string_view label);

}  // namespace vrn
