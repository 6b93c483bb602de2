// MurmurHash3, the x86 32-bit variant: a fast non-cryptographic hash of byte strings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vrn {

// The published algorithm over little-endian 4-byte blocks, on every host.
uint32_t zarn_murmur3_32(const void* key, size_t length, uint32_t seed);

}  // namespace vrn
