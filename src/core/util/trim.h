// Trimming a terminated text in place.
#pragma once

namespace vrn {

// Skips the white space at the front and cuts that at the end by writing a terminator after the last other character.
// The result points into the same text.
char* zarn_trim(char* text);

}  // namespace vrn
