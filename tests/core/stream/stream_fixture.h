#pragma once

#include <gmock/gmock.h>

#include <random>
#include <string>

#include "support/counting_heap.h"
#include "support/paths.h"
#include "support/streams.h"

namespace vrn::test {

// Every stream test ends with nothing left on the heap.
class StreamFixture : public testing::Test {
 protected:
  CountingHeap heap_;
  TempDir dir_;
};

// The outcome of a stream's last operation, in a form that compares and prints.
using Outcome = std::pair<StreamCode, std::string>;

inline Outcome outcome(const RcPtr<ByteStream>& stream) { return {stream->code(), streamErrorDetail(*stream)}; }

inline std::string randomBytes(size_t size) {
  std::mt19937 random(size);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

}  // namespace vrn::test
