// The orthographic normaliser of a model, made usable.
#pragma once

#include <optional>

#include "core/records/text_rules.h"
#include "core/util/letter_map.h"

namespace vrn {

// A copy of the stored map; nothing when its widths, code points or tables are damaged.
std::optional<LetterMap> letterMapFromStored(const ortNormC& stored);

}  // namespace vrn
