/*
 * Counts the samples that are not skipped and checks a set's arrays against its declared sizes.
 */
#include "nn/train/train_data.h"

#include <algorithm>
#include <limits>

namespace vrn {

size_t DnnTrainData::liveCount() const {
  return hasLabels() ? count - static_cast<size_t>(std::count(labels.data(), labels.data() + count, kSkipLabel))
                     : count;
}

bool DnnTrainData::isWellFormed() const {
  // Divides rather than multiplying `count` by the width, which could overflow: 100 elements at
  // width 13 hold 7 whole rows. Width 0 fails before the division.
  const auto holdsRows = [this](const auto& array, size_t width) { return width > 0 && array.size() / width >= count; };
  const auto absentOrWhole = [&](const auto& array, size_t width) { return array.empty() || holdsRows(array, width); };
  return count <= std::numeric_limits<uint32_t>::max() &&
         (hasFloatRows() ? holdsRows(floatRows, dim) : holdsRows(int16Rows, dim)) && absentOrWhole(labels, 1) &&
         absentOrWhole(floatTargets, targetSize) && absentOrWhole(int16Targets, targetSize);
}

}  // namespace vrn
