// The table behind the fixed-point logarithm, as a stored record.
#pragma once

#include "core/container/description.h"

namespace vrn {

struct LogTableRecord {
  int16_t* table;  // Entry i is ln(1 + i / size) in Q10.
  uint16_t size;
  uint16_t scale;  // 1024; not read.
  uint8_t clamp;   // Non-zero: the logarithm of a value below 1 is 0.
};
VRN_RECORD(LogTableRecord, "modfeature/lib/log",
           VRN_ARRAY(table, size),
           VRN_FIELD(size),
           VRN_FIELD(scale),
           VRN_FIELD(clamp));

}  // namespace vrn
