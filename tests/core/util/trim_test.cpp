#include "core/util/trim.h"

#include <gtest/gtest.h>

#include <string>

namespace vrn {
namespace {

TEST(Trim, CutsWhiteSpaceAtBothEndsInPlace) {
  const std::pair<std::string, std::string> kCases[] = {
      {"  ab  ", "ab"}, {" \t\n\v\f\r", ""}, {"", ""}, {"a b", "a b"}, {"\ta\n", "a"},
  };
  for (auto [text, expected] : kCases) EXPECT_EQ(std::string(zarn_trim(text.data())), expected);
  std::string text = "  ab  ";
  EXPECT_EQ(zarn_trim(text.data()), text.data() + 2);
  EXPECT_EQ(text[4], '\0');
}

}  // namespace
}  // namespace vrn
