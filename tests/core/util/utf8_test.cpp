#include "core/util/utf8.h"

#include <gtest/gtest.h>

namespace vrn {
namespace {

TEST(Utf8, EveryCodePointComesBack) {
  char bytes[kMaxUtf8Length];
  for (uint32_t codePoint = 0; codePoint < 0x200000; ++codePoint) {
    size_t written = 0;
    size_t read = 0;
    utf8_putChar(codePoint, bytes, written);
    if (utf8_getNextChar({bytes, written}, read) != codePoint || read != written) FAIL() << codePoint;
  }
}

TEST(Utf8, WritesWhatTheCompilerDoesOrNothing) {
  std::string text(21, '.');
  size_t position = 0;
  for (const uint32_t codePoint : {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x1F600}) {
    EXPECT_EQ(utf8_putChar(codePoint, text, position), 0);
  }
  EXPECT_EQ(utf8_putChar(0x20AC, text, position), -1);
  EXPECT_EQ(position, 19U);
  position = 0;
  EXPECT_EQ(utf8_putChar(0x200000, text, position), -1);
  EXPECT_EQ(position, 0U);
  EXPECT_EQ(text, "\x7F\u0080\u07FF\u0800\uFFFF\U00010000\U0001F600..");
}

TEST(Utf8, DecodesLenientlyButRefusesBrokenSequences) {
  const std::pair<std::string_view, uint32_t> cases[] = {
      {"\xC1\x81", 'A'},
      {"\xED\xA0\x80", 0xD800},
      {"\xF8\x88\x80\x80\x80", 0x200000},
      {"\xFD\xBF\xBF\xBF\xBF\xBF", 0x7FFFFFFF},
      {"", kNoCharacter},
      {"\x80", kNoCharacter},
      {"\xC3\x41", kNoCharacter},
      {{"\xC3\xA9", 1}, kNoCharacter},
      {"\xFE\x80\x80\x80\x80\x80\x80", kNoCharacter},
  };
  for (const auto& [text, expected] : cases) {
    size_t position = 0;
    EXPECT_EQ(utf8_getNextChar(text, position), expected);
    EXPECT_EQ(position, expected == kNoCharacter ? 0 : text.size());
  }
}

}  // namespace
}  // namespace vrn
