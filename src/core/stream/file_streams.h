// Streams over files.
#pragma once

#include <cstdio>

#include "core/stream/byte_stream.h"

namespace vrn {

// Over a file that stays the caller's: closing the stream only forgets it, and the stream cannot be opened again.
RcPtr<ByteStream> streamFromFILE(FILE* file, StreamMode mode);

// `mode` is "r", "w" or "a", which may be followed by 'b' or 't' to no effect. The stream can be opened many times.
// Writes are buffered: only a successful streamClose says that they reached the file.
RcPtr<ByteStream> streamFromFileName(const char* path, const char* mode);

}  // namespace vrn
