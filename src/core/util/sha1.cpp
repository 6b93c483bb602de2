/*
 * Computes SHA-1 over a stream of bytes and builds the keyed HMAC on top of it. Updates gather
 * bytes until 64 are there and then run the transform on them; the final step pads through the
 * same update path. The keyed form keeps its padded key in the context, because the key is hashed
 * twice: before the message, and again before the inner digest.
 */
#include "core/util/sha1.h"

#include <algorithm>
#include <bit>

namespace vrn {
namespace {

constexpr uint8_t kInnerPad = 0x36;
constexpr uint8_t kOuterPad = 0x5C;

// The reset replaces the running hash alone, so the key outlives it and can be used for the second
// pass.
void startKeyed(ZarnSha1& context, uint8_t pad) {
  zarn_sha1_reset(context);
  for (const uint8_t byte : context.key) zarn_sha1_add_byte(context, byte ^ pad);
}

}  // namespace

void sha1Transform(Sha1& context, std::span<const uint8_t, kSha1BlockSize> block) {
  std::array<uint32_t, 16> words{};  // A window on the message schedule.
  for (size_t i = 0; i < words.size(); ++i) {
    const uint8_t* bytes = &block[4 * i];
    words[i] = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  }

  uint32_t a = context.state[0], b = context.state[1], c = context.state[2], d = context.state[3], e = context.state[4];
  const auto round = [&](size_t first, uint32_t constant, auto mix) {
#pragma GCC unroll 20
    for (size_t i = first; i < first + 20; ++i) {
      uint32_t& word = words[i % 16];
      // Sixteen slots serve all 80 rounds, as the slot of word i still holds word i - 16. Round 16
      // reads slots 13, 8, 2 and 0, and then overwrites slot 0.
      if (i >= 16) word = std::rotl(words[(i - 3) % 16] ^ words[(i - 8) % 16] ^ words[(i - 14) % 16] ^ word, 1);
      const uint32_t next = std::rotl(a, 5) + mix() + e + constant + word;
      e = d;
      d = c;
      c = std::rotl(b, 30);
      b = a;
      a = next;
    }
  };
  round(0, 0x5A827999, [&] { return (b & c) | (~b & d); });
  round(20, 0x6ED9EBA1, [&] { return b ^ c ^ d; });
  round(40, 0x8F1BBCDC, [&] { return (b & c) | (b & d) | (c & d); });
  round(60, 0xCA62C1D6, [&] { return b ^ c ^ d; });

  const std::array sums{a, b, c, d, e};
  for (size_t i = 0; i < sums.size(); ++i) context.state[i] += sums[i];
}

void sha1Update(Sha1& context, const void* bytes, size_t count) {
  for (std::span rest(static_cast<const uint8_t*>(bytes), count); !rest.empty();) {
    // The count modulo 64 is also the number of bytes waiting in the block.
    const size_t held = context.byteCount % kSha1BlockSize;
    const size_t taken = std::min(rest.size(), kSha1BlockSize - held);
    // True only when nothing is held, so the block can be read straight from the caller's bytes.
    if (taken == kSha1BlockSize) {
      sha1Transform(context, rest.first<kSha1BlockSize>());
    } else {
      std::copy_n(rest.begin(), taken, context.block.begin() + held);
      if (held + taken == kSha1BlockSize) sha1Transform(context, context.block);
    }
    context.byteCount += taken;
    rest = rest.subspan(taken);
  }
}

// Works on a copy, so the caller's context can take more bytes afterwards.
Sha1Digest sha1Final(Sha1 context) {
  static constexpr Sha1Block kPadding{0x80};
  // Taken before the padding, which itself raises byteCount.
  std::array<uint8_t, 8> bitCount{};
  for (size_t i = 0; i < bitCount.size(); ++i)
    bitCount[i] = static_cast<uint8_t>(context.byteCount * 8 >> (56 - 8 * i));
  // Adds 1 to 64 bytes, so that the 8 bytes of the count end a block. After 3 bytes it adds 53,
  // making 64 in all; after 56 it adds 64, making 128.
  sha1Update(context, kPadding.data(), kSha1BlockSize - (context.byteCount + bitCount.size()) % kSha1BlockSize);
  sha1Update(context, bitCount.data(), bitCount.size());

  Sha1Digest digest{};
  for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(context.state[i / 4] >> (24 - i % 4 * 8));
  return digest;
}

Sha1Hex sha1FinalHex(const Sha1& context) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  Sha1Hex text{};
  char* next = text.data();
  for (const uint8_t byte : sha1Final(context)) {
    *next++ = kDigits[byte / 16];
    *next++ = kDigits[byte % 16];
  }
  return text;
}

void zarn_hmac_sha1_init(ZarnSha1& context, const void* key, size_t keyLength) {
  // Cleared first, or a shorter key would keep the end of an earlier one.
  context.key = {};
  // A key of exactly 64 bytes is used as it is. A longer one gives way to its 20-byte digest,
  // computed in this same context, which startKeyed then resets.
  if (keyLength > kSha1BlockSize) {
    zarn_sha1_reset(context);
    zarn_sha1_update(context, key, keyLength);
    std::ranges::copy(zarn_sha1_final(context), context.key.begin());
  } else {
    std::copy_n(static_cast<const uint8_t*>(key), keyLength, context.key.begin());
  }
  startKeyed(context, kInnerPad);
}

// The result lives in the context and changes with the next final. The hash is left in its outer
// pass, so another message needs zarn_hmac_sha1_init again.
const Sha1Digest& zarn_hmac_sha1_final(ZarnSha1& context) {
  const Sha1Digest inner = zarn_sha1_final(context);
  startKeyed(context, kOuterPad);
  zarn_sha1_update(context, inner.data(), inner.size());
  return zarn_sha1_final(context);
}

}  // namespace vrn
