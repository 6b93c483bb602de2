#include <gtest/gtest.h>

#include <filesystem>

#include "core/util/file_size.h"
#include "core/util/rounding.h"
#include "support/paths.h"

namespace vrn {
namespace {

TEST(Rounding, HalvesGoAwayFromZeroAndNothingElseDoes) {
  const std::pair<float, float> cases[] = {{2.5F, 3}, {-2.5F, -3}, {-0.5F, -1}, {0.49999997F, 0}, {8388609, 8388609}};
  for (const auto& [value, expected] : cases) EXPECT_EQ(roundHalfAway(value), expected);
}

TEST(FileSize, HasSixtyFourBitsAndIsZeroForWhatIsNoFile) {
  test::TempDir directory;
  const std::string path = directory / "sparse";
  EXPECT_EQ(zarn_file_size(path.c_str()), 0U);
  EXPECT_EQ(zarn_file_size(directory.path().c_str()), 0U);
  test::writeFile(path, "");
  std::filesystem::resize_file(path, 5'000'000'000);
  EXPECT_EQ(zarn_file_size(path.c_str()), 5'000'000'000U);
}

}  // namespace
}  // namespace vrn
