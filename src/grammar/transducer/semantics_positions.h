// Where each piece of a generated grammar specification came from, so that the reader can report positions in terms
// of the source text.
#pragma once

#include <cstdint>

#include "core/base/memory.h"

namespace vrn {

// One piece of a generated line: the column and text of the source token, and the column where the piece begins in
// the generated line. Columns count UTF-8 characters from 1.
struct SemanticsEntry {
  uint64_t column;
  uint64_t outputColumn;
  String text;
};

// The entries of every generated line, by line from `firstLine`.
struct zarn_semantics_positions {
  int32_t firstLine = 0;
  Vector<Vector<SemanticsEntry>> lines;
};

}  // namespace vrn
