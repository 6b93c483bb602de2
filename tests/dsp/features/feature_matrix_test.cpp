/*
 * Checks normalisation and resizing of 16-bit feature matrices. Each case runs on a contiguous
 * block and again through row pointers, and every layout must give the same numbers.
 */
#include "dsp/features/feature_matrix.h"

#include <gmock/gmock.h>

#include <vector>

namespace vrn {
namespace {

using Values = std::vector<int16_t>;
using testing::ElementsAre;

TEST(FeatureMatrix, EveryLayoutNormalisesEachDimensionAlike) {
  // Values are in units of 1 / 4096, so the first column is -1 and 3; with variance 4, (-1 - 1) /
  // 4 = -0.5 is stored as -2048. For -16 and 16 the variance is 1 / 65536 and the results of -256
  // and 256 are clamped to 16 bits.
  const struct {
    Values column;
    MatrixNorm mode;
    Values expected;
  } cases[] = {
      // Mean 1, deviation 2.
      {{-4096, 12288}, MatrixNorm::None, {-4096, 12288}},
      {{-4096, 12288}, MatrixNorm(4), {-4096, 12288}},
      {{-4096, 12288}, MatrixNorm::Deviation, {-2048, 6144}},
      {{-4096, 12288}, MatrixNorm::MeanAndVariance, {-2048, 2048}},
      {{-4096, 12288}, MatrixNorm::MeanAndDeviation, {-4096, 4096}},
      {{-4096, -4096}, MatrixNorm::Deviation, {-32768, -32768}},
      {{-16, 16}, MatrixNorm::MeanAndVariance, {-32768, 32767}},
      {{12345, 12345}, MatrixNorm::MeanAndDeviation, {0, 0}},
  };
  for (const auto& [column, mode, expected] : cases) {
    // The other dimension is all zero and must stay so, although its deviation is 0.
    Values frameMajor{0, column[0], 0, column[1]};
    featMatNormalize(frameMajor, 2, 2, 0, mode);
    EXPECT_THAT(frameMajor, ElementsAre(0, expected[0], 0, expected[1]));

    // A step of 3 gives each dimension its own row; the padding value 99 must survive.
    Values dimensionMajor{0, 0, 99, column[0], column[1]};
    featMatNormalize(dimensionMajor, 2, 2, 3, mode);
    EXPECT_THAT(dimensionMajor, ElementsAre(0, 0, 99, expected[0], expected[1]));

    Values scattered{0, column[1], 0, column[0]};
    featRowsNormalize(std::vector{&scattered[2], &scattered[0]}, 2, mode);
    EXPECT_THAT(scattered, ElementsAre(0, expected[1], 0, expected[0]));
  }
  featMatNormalize({}, 3, 0, 0, MatrixNorm::MeanAndDeviation);
}

TEST(FeatureMatrix, ResizingInterpolatesAlongBothAxes) {
  const Values source{0, -101, 1000, 2001};
  const struct {
    size_t frames, dims;
    Values expected;
  } cases[] = {
      {2, 2, source},
      {1, 2, {0, -101}},
      {3, 1, {0, 500, 1000}},
      {3, 3, {0, -51, -101, 500, 725, 950, 1000, 1501, 2001}},
  };
  // Corners keep their values. Halves round away from zero: -50.5 becomes -51 and 1500.5 becomes
  // 1501.
  for (const auto& [frames, dims, expected] : cases) {
    Values block(frames * dims), byRows(frames * dims);
    featMatResize(source, block, 2, 2, frames, dims);
    EXPECT_EQ(block, expected);

    std::vector<int16_t*> rows;
    for (size_t frame = 0; frame < frames; ++frame) rows.push_back(&byRows[frame * dims]);
    featRowsResize(std::vector{&source[0], &source[2]}, rows, 2, dims);
    EXPECT_EQ(byRows, expected);
  }
}

}  // namespace
}  // namespace vrn
