// Records for the kinds of field and the shapes that the built-in types do not have.
#pragma once

#include <vector>

#include "core/container/codec.h"
#include "core/records/basic.h"
#include "core/records/wave.h"

namespace vrn {

// The view comes before the fields that it is made from.
struct SampleCube {
  int32_t*** cells;
  uint8_t dimensions[3];
  int32_t* values;
  uint32_t count;
};
VRN_RECORD(SampleCube, "sample/cube",
           VRN_NDIM(cells, dimensions, values),
           VRN_FIELD(dimensions),
           VRN_ARRAY(values, count),
           VRN_FIELD(count));

struct SampleNet {
  uint16_t layerCount;
  uint32_t* sizes;
  uint32_t weightCount;
  float* weights;
  float*** matrices;
};
VRN_RECORD(SampleNet, "sample/net",
           VRN_FIELD(layerCount),
           VRN_ARRAY(sizes, layerCount),
           VRN_FIELD(weightCount),
           VRN_ARRAY(weights, weightCount),
           VRN_LAYERS(matrices, sizes, weights));

// As many dimensions as the file says.
struct SampleGrid {
  uint8_t rank;
  uint16_t* dimensions;
  uint32_t count;
  uint8_t* cells;
  uint8_t** rows;
};
VRN_RECORD(SampleGrid, "sample/grid",
           VRN_FIELD(rank),
           VRN_ARRAY(dimensions, rank),
           VRN_FIELD(count),
           VRN_ARRAY(cells, count),
           VRN_NDIM(rows, dimensions, cells));

VRN_OPAQUE_RECORD(SampleUnknown, "sample/unknown");

struct SampleTree {
  uint16_t shorts[12];
  double doubles[4];
  uint64_t wide;
  RawBytes pair[2];
  SampleCube cube;
  WaveRecord* waves;
  double* scales;
  uint8_t waveCount;
  SampleUnknown* unknown;
  uint32_t unknownCount;
};
VRN_RECORD(SampleTree, "sample/tree",
           VRN_FIELD(shorts),
           VRN_FIELD(doubles),
           VRN_FIELD(wide),
           VRN_FIELD(pair),
           VRN_FIELD(cube),
           VRN_ARRAY(waves, waveCount),
           VRN_ARRAY(scales, waveCount),
           VRN_FIELD(waveCount),
           VRN_ARRAY(unknown, unknownCount),
           VRN_FIELD(unknownCount));

// Every built-in type that has a description, and the samples.
inline std::vector<const CntrType*> describedTypes() {
  std::vector types{&containerType<SampleCube>(), &containerType<SampleNet>(), &containerType<SampleGrid>(),
                    &containerType<SampleTree>()};
  std::ranges::copy_if(Cntr_TypeList(), std::back_inserter(types), &CntrType::isDescribed);
  return types;
}

inline std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace vrn
