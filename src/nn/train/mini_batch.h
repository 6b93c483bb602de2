// The frames that are trained on together.
#pragma once

#include "nn/train/train_kernels.h"

namespace vrn {

// A block has one row for each unit, with the capacity as its stride, so that a unit's frames are contiguous.
struct MiniBatch {
  MiniBatch(size_t maxFrames, size_t inputUnits, size_t outputUnits)
      : capacity(maxFrames), inputs(inputUnits, maxFrames), targets(outputUnits, maxFrames), labels(maxFrames) {}

  size_t capacity;
  size_t frames = 0;
  bool hasTargets = false;
  bool hasLabels = false;
  AlignedMatrix inputs;  // The bias unit included.
  AlignedMatrix targets;
  Vector<int32_t> labels;  // One that is no output's index stands for none of the classes.
};

}  // namespace vrn
