// Streams for tests: reading one dry, and one that fails on cue.
#pragma once

#include <ostream>
#include <string>

#include "core/stream/byte_stream.h"

namespace vrn {

inline std::ostream& operator<<(std::ostream& out, StreamCode code) {
  return out << "stream code " << static_cast<int>(code);
}

namespace test {

// Reads `chunk` bytes at a time until the stream's code is no longer Ok.
std::string readAll(ByteStream& stream, size_t chunk = 4096);

// A stream that reads `content`, or swallows writes, and fails with the detail "broken" after `failAt` bytes.
RcPtr<ByteStream> failingStream(StreamMode mode, size_t failAt, std::string content = "");

}  // namespace test
}  // namespace vrn
