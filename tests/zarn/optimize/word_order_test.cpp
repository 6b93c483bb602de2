/*
 * Checks that reversing the order of words, or of characters, in place moves whole UTF-8
 * characters and keeps blanks.
 */
#include "zarn/optimize/word_order.h"

#include <gtest/gtest.h>

#include <string>

namespace vrn {
namespace {

TEST(WordOrder, WordsTurnAroundAndKeepTheirCharacters) {
  const std::pair<std::string, std::string> kCases[] = {
      {"a -> b -> c", "c -> b -> a"},
      {"\xCE\xB5 x\xC3\xA9y \xF0\x9F\x98\x80", "\xF0\x9F\x98\x80 x\xC3\xA9y \xCE\xB5"},
      {"one two ", " two one"},
      {"  a", "a  "},
      {"word", "word"},
      {"", ""},
  };
  // The pair is copied, as the function changes its argument.
  for (auto [text, expected] : kCases) {
    zarn_reverse_word_order(text);
    EXPECT_EQ(text, expected);
  }
  // Characters of one, two and three bytes.
  std::string characters = "a\xC3\xA9\xE2\x82\xAC";
  zarn_utf8_reverse(characters);
  EXPECT_EQ(characters,
            "\xE2\x82\xAC\xC3\xA9"
            "a");
}

}  // namespace
}  // namespace vrn
