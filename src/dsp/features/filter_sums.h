// The weighted sums that a bank of filters takes over a power spectrum.
#pragma once

#include "core/base/memory.h"
#include "core/platform/cpu.h"

namespace vrn {

class FilterSums {
 public:
  // Weights for consecutive bins. There may be zeros before and after those that the filter was added with.
  struct Filter {
    size_t firstBin;
    std::span<const uint32_t> weights;
  };

  // A spectrum whose length is a multiple of this can be summed with vector instructions.
  static constexpr size_t kBlock = 8;

  FilterSums(size_t binCount, SimdLevel simd);

  // The weights are Q15, read as unsigned, and end within the spectrum.
  void add(size_t firstBin, std::span<const int16_t> weights);

  size_t size() const { return placements_.size(); }
  Filter filter(size_t index) const {
    const Placement& placement = placements_[index];
    return {placement.firstBin, std::span(weights_).subspan(placement.firstWeight, placement.count)};
  }

  // Each filter's sum of power x weight, every term rounded down on its own. Valid until the next call.
  std::span<const uint64_t> apply(std::span<const uint32_t> power);

 private:
  struct Placement {
    uint32_t firstBin;
    uint32_t firstWeight;
    uint32_t count;
  };

  size_t binCount_;
  bool inBlocks_;  // Every filter is padded to whole blocks.
  Vector<Placement> placements_;
  Vector<uint32_t> weights_;
  Vector<uint64_t> sums_;
};

}  // namespace vrn
