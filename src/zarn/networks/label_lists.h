// The distinct labels that a transducer's arcs carry, and a machine that drops immediate repeats of labels.
#pragma once

#include "core/base/memory.h"
#include "zarn/graph/dynatrans.h"

namespace vrn {

// The distinct input (output) texts of the arcs that the start states reach, in the order the walk meets them.
Vector<String> zarn_input_label_list(const zarn_trans& t);
Vector<String> zarn_output_label_list(const zarn_trans& t);

// Over t's input table on both sides: maps a sequence of t's input labels to the same sequence without immediate
// repeats ("a a b" to "a b"). With n labels, state n is the start; state i, final, follows label i.
RcPtr<dynatrans> zarn_repeat_collapse(const zarn_trans& t);

}  // namespace vrn
