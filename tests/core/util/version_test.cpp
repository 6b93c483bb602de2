#include "core/util/version.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

using enum Semver;

TEST(Version, ComparesInTheOrderOfPrecedence) {
  const char* ascending[] = {"0.9.10",       "1.0.0-2",       "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0",       "1.10.0"};
  for (size_t i = 0; i < std::size(ascending); ++i) {
    for (size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(semverCompare(ascending[i], ascending[j]), i < j ? Older : i > j ? Newer : Equal) << i << " " << j;
  }
  EXPECT_EQ(semverCompare("1.0.0+build", "1.0.0"), Equal);
  EXPECT_EQ(semverCompare("1.2", "1.2.0"), BadVersion);
  EXPECT_EQ(semverCompare("1.2.0", "1.2.2147483648"), BadRequirement);
}

TEST(Version, TestsRequirements) {
  const std::tuple<const char*, const char*, Semver> cases[] = {
      {"1.5.0", "1.0.0", Satisfied},
      {"1.5.0", "=1.0.0", NotSatisfied},
      {"0.7.0", "~0.5.0", Satisfied},
      {"0.7.0", "^0.5.0", NotSatisfied},
      {"0.0.4", "^0.0.3", NotSatisfied},
      {"2.0.0-rc", "^1.0.0", Satisfied},
      {"1.0.0-rc", ">=0.9.0-beta", NotSatisfied},
      {"0.9.0-rc", ">= 0.9.0-beta", Satisfied},
      {"1.5.0", ">=1.0.0 <2.0.0 || 3.0.0", Satisfied},
      {"2.5.0", ">=1.0.0 <2.0.0 || 3.0.0", NotSatisfied},
      {"3.1.0", ">=1.0.0 <2.0.0 || 3.0.0", Satisfied},
      {"2147483647.1.0", "^2147483647.0.0", Satisfied},
      {"1.0.0", "", NotSatisfied},
      {"1.0.0", "1.0.0||2.0.0", BadRequirement},
      {"1.0.0", "=>1.0.0", BadRequirement},
      {"one", "1.0.0", BadVersion},
  };
  for (const auto& [version, requirement, answer] : cases)
    EXPECT_EQ(semverSatisfies(version, requirement), answer) << version << " against " << requirement;
}

}  // namespace
}  // namespace vrn
