#include "core/util/murmur3.h"

#include <gtest/gtest.h>

#include <string_view>

namespace vrn {
namespace {

TEST(Murmur3, GivesThePublishedValues) {
  struct Case {
    std::string_view key;
    uint32_t seed;
    uint32_t hash;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7},
      {"", 0xFFFFFFFF, 0x81F16F39},
      {std::string_view("\0\0\0\0", 4), 0, 0x2362F9DE},
      {"a", 0x9747B28C, 0x7FA09EA6},
      {"aaaa", 0x9747B28C, 0x5A97808A},
      {"abc", 0, 0xB3DD93FA},
      {"abcd", 0x9747B28C, 0xF0478627},
      {"Hello, world!", 1234, 0xFAF6CDB3},
      {"Hello, world!", 0x9747B28C, 0x24884CBA},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28C, 0x2FA826CD},
  };
  for (const Case& c : cases) EXPECT_EQ(zarn_murmur3_32(c.key.data(), c.key.size(), c.seed), c.hash) << c.key;
}

}  // namespace
}  // namespace vrn
