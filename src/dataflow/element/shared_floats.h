// The value of a "data-ptr" setting: a vector that its element goes on updating, for another element to look at.
#pragma once

#include "core/base/memory.h"

namespace vrn {

// It may be kept for any time, but its length can change at each initialisation of the owner. Read it on the thread
// that runs the owner.
struct SharedFloats {
  static constexpr const char* kRcName = "shared floats";

  Vector<float> values;
};

}  // namespace vrn
