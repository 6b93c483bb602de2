// SHA-1 (FIPS 180-4) and HMAC-SHA-1 (RFC 2104). They name data by its content; nothing here relies on them for
// security.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "core/base/memory.h"

namespace vrn {

inline constexpr size_t kSha1BlockSize = 64;
inline constexpr size_t kSha1DigestSize = 20;

using Sha1Block = std::array<uint8_t, kSha1BlockSize>;
using Sha1Digest = std::array<uint8_t, kSha1DigestSize>;
using Sha1Hex = std::array<char, 2 * kSha1DigestSize + 1>;  // Upper case, terminated.

struct Sha1 {
  std::array<uint32_t, 5> state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  uint64_t byteCount = 0;
  Sha1Block block{};  // The bytes that do not fill a block yet.
};

inline Sha1 sha1New() { return {}; }
void sha1Update(Sha1& context, const void* bytes, size_t count);
Sha1Digest sha1Final(Sha1 context);
Sha1Hex sha1FinalHex(const Sha1& context);

// The compression function.
void sha1Transform(Sha1& context, std::span<const uint8_t, kSha1BlockSize> block);

// The transducer library's form: one context serves message after message, and holds the last result.
struct ZarnSha1 {
  Sha1 hash;
  Sha1Block key{};
  Sha1Digest digest{};
};

inline Owned<ZarnSha1> zarn_sha1_new() { return makeOwned<ZarnSha1>(); }
inline void zarn_sha1_free(Owned<ZarnSha1>) {}
inline void zarn_sha1_reset(ZarnSha1& context) { context.hash = sha1New(); }
inline void zarn_sha1_add_byte(ZarnSha1& context, uint8_t byte) { sha1Update(context.hash, &byte, 1); }
inline void zarn_sha1_update(ZarnSha1& context, const void* bytes, size_t count) {
  sha1Update(context.hash, bytes, count);
}
inline void zarn_sha1_transform(ZarnSha1& context) { sha1Transform(context.hash, context.hash.block); }
inline const Sha1Digest& zarn_sha1_final(ZarnSha1& context) { return context.digest = sha1Final(context.hash); }

// The message goes through zarn_sha1_update between these two.
void zarn_hmac_sha1_init(ZarnSha1& context, const void* key, size_t keyLength);
const Sha1Digest& zarn_hmac_sha1_final(ZarnSha1& context);

}  // namespace vrn
