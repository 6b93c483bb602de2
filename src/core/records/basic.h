// The records that hold plain numbers and belong to no engine.
#pragma once

#include "core/container/description.h"

namespace vrn {

// Also the length word in front of a packed object.
struct OneInt {
  uint32_t value;
};
VRN_RECORD(OneInt, "oneint", VRN_FIELD(value));

struct RawBytes {
  uint8_t* bytes;
  uint32_t count;
};
VRN_RECORD(RawBytes, "raw",
           VRN_ARRAY(bytes, count),
           VRN_FIELD(count));

struct ArrayS2D {
  uint32_t dimensions[2];  // Rows, columns.
  uint32_t count;
  int16_t* values;  // Row by row.
  int16_t** rows;   // Null when there are no values.
};
VRN_RECORD(ArrayS2D, "arrayS2D",
           VRN_FIELD(dimensions),
           VRN_FIELD(count),
           VRN_ARRAY(values, count),
           VRN_NDIM(rows, dimensions, values));

}  // namespace vrn
