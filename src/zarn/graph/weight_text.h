// Weights as the text forms print them: rounded to a number of decimals, without trailing zeros.
#pragma once

#include <cstdint>

#include "core/base/memory.h"

namespace vrn {

// To a whole number: halves of positive values go to the even neighbour, halves of negative values away from zero.
double zarn_round_half_even(double value);

// Halves away from zero.
int32_t zarn_round_to_int(double value);

// The decimals that a number of weight bits asks for: ceil(log10(2^bits)), so 6 bits give 2 and 19 give 6.
uint32_t zarn_weight_digits(int bits);

// 1.5 gives "1.5", 2.0 "2", -0.25 "-0.25" and -0 "0".
String zarn_format_weight(float weight, uint32_t digits);
// The same text, put at the end of `text`.
void zarn_append_weight(String& text, float weight, uint32_t digits);

}  // namespace vrn
