// Helpers for the tests of stored forms: writing into memory, and every way of damaging a sample.
#pragma once

#include <functional>
#include <string>
#include <type_traits>

#include "core/stream/memory_streams.h"
#include "core/util/zarn_error.h"
#include "support/streams.h"

namespace vrn::test {

// The bytes that `write` gives to a stream, and the code it answers: a bare code, or a status.
template <typename Write>
std::string writtenBy(Write&& write, ZarnCode expected = kZarnOk) {
  const RcPtr<ByteStream> stream = streamFromCircularBuffer(1 << 12, 1 << 26);
  const auto answer = write(*stream);
  ZarnCode code = kZarnOk;
  if constexpr (std::is_same_v<std::decay_t<decltype(answer)>, ZarnCode>) {
    code = answer;
  } else {
    code = zarnCode(answer);
  }
  if (code != expected) ADD_FAILURE() << "code " << std::hex << code;
  return readAll(*stream);
}

// Calls `read` on every prefix of the sample, and on the sample with each byte changed in turn to a few others.
inline void forEveryDamage(const std::string& sample, const std::function<void(ByteStream&)>& read) {
  for (size_t length = 0; length < sample.size(); ++length) {
    const RcPtr<ByteStream> stream = streamFromString(std::string_view(sample).substr(0, length));
    read(*stream);
  }
  std::string damaged = sample;
  for (size_t at = 0; at < sample.size(); ++at) {
    for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
      damaged[at] = static_cast<char>(sample[at] ^ flip);
      const RcPtr<ByteStream> stream = streamFromString(damaged);
      read(*stream);
    }
    damaged[at] = sample[at];
  }
}

}  // namespace vrn::test
