// The 64-bit MurmurHash of Austin Appleby (variant 64A), which the n-gram model files use for word ids.
#pragma once

#include <cstdint>
#include <string_view>

namespace vrn {

// Reads the blocks as little-endian words, so the value is the same on every machine.
uint64_t murmurHash64A(std::string_view bytes, uint64_t seed = 0);

}  // namespace vrn
