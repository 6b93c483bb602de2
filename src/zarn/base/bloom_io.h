// The stored form of a Bloom filter, a tagged object of its own:
//
//   Zarn
//   bloom
//   1                      the version
//   <n> <k> <m> <bytes>    the sizes, in decimal
//   <bytes raw bytes>      the bits, partition after partition, least significant bit of each byte first
#pragma once

#include "core/collections/bloom.h"
#include "zarn/base/stream_io.h"

namespace vrn {

inline constexpr std::string_view kBloomTag = "bloom";

// The whole form, head included: success, or WriteFailed when the stream took less. Holds the stream for the call.
ZarnStatus writeBloom(const ZarnBloom& bloom, ByteStream& stream);

// The form from the version line on; the head is the caller's. BadData for a version other than 1, a size line
// without its four numbers, sizes whose probes would leave the bytes, or data that is short. The bytes are read as
// they come, so a size that the data does not back costs no more than the data.
ZarnOr<Owned<ZarnBloom>> readBloom(ByteStream& stream);

// The same, with the code apart.
ZarnCode zarn_bloom_write(const ZarnBloom& bloom, ByteStream& stream);
Owned<ZarnBloom> zarn_bloom_read(ByteStream& stream, ZarnCode& code);

}  // namespace vrn
