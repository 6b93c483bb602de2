// Semantic tags in the label tables of a grammar network, prepared for a search or for the text of a result.
//
// An output "{ " and a slot name opens a slot, "}" closes it, and "@" + name + "@" is a single tag. While a network is
// searched these are escaped, so that no tag reads as a word: "!_" + name, "!" and "!" + name + "!".
#pragma once

#include <cstdint>

#include "core/util/zarn_error.h"
#include "zarn/graph/trans.h"

namespace vrn {

enum class TagLabelMode : int32_t {
  TrimTagInputs = 0,   // Nano form; inputs "ε@" + more read as "ε".
  EscapeOutputs = 1,   // Nano form; tag outputs escaped.
  RestoreOutputs = 2,  // Nano form; escaped outputs turned back.
  InsertTags = 3,      // A copy in which tags may be read at every inner state, and only closing ones before the end.
};

// Prepares t for `mode`: the prepared transducer, or the nano conversion's failure. Modes 0 to 2 rename symbols of t's
// own tables, which every transducer over them sees; a renamed symbol's old text still finds its id. A mode outside 0
// to 3 prepares nothing and answers none. The code form puts the result in `out`, and leaves `out` as it is on failure
// and for such a mode.
ZarnOr<TransPtr> prepareTagLabels(zarn_trans& t, TagLabelMode mode);
ZarnCode zarn_prepare_tag_labels(TransPtr& out, zarn_trans& t, int32_t mode);

}  // namespace vrn
