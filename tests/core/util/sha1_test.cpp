#include "core/util/sha1.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/format.h"

namespace vrn {
namespace {

TEST(Sha1, GivesThePublishedDigestsInPiecesOfAnySize) {
  const std::pair<std::string, const char*> vectors[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string(55, 'a'), "C1C8BBDC22796E28C0E15163D20899B65621D65A"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const auto& [message, digest] : vectors) {
    for (const size_t piece : {7, 64, 1000}) {
      Sha1 context = sha1New();
      for (size_t at = 0; at < message.size(); at += piece)
        sha1Update(context, &message[at], std::min(piece, message.size() - at));
      EXPECT_STREQ(sha1FinalHex(context).data(), digest);
    }
  }
}

TEST(Sha1, HmacGivesThePublishedCodes) {
  const auto context = zarn_sha1_new();
  const auto hmac = [&](std::string_view key, std::string_view message) {
    zarn_hmac_sha1_init(*context, key.data(), key.size());
    zarn_sha1_update(*context, message.data(), message.size());
    String text;
    for (const uint8_t byte : zarn_hmac_sha1_final(*context)) appendFormat(text, "%02x", byte);
    return text;
  };
  EXPECT_EQ(hmac(std::string(80, '\xAA'), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(hmac("Jefe", "what do ya want for nothing?"), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

}  // namespace
}  // namespace vrn
