// The size of a named file.
#pragma once

#include <cstdint>

namespace vrn {

// In bytes; 0 for what cannot be opened or has no size.
uint64_t zarn_file_size(const char* path);

}  // namespace vrn
