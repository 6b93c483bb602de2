// Makes a kind of stream out of a class, whose object is the stream's private data.
//
//   class Kind {
//    public:
//     static constexpr const char* kName = "...";
//     StreamCode open(ByteStream&);
//     StreamCode close(ByteStream&);
//     size_t read(ByteStream&, std::span<std::byte>);
//     size_t write(ByteStream&, std::span<const std::byte>);
//   };
//
// Each function is optional. A transfer is never empty, and reaches only an open stream. One that moves fewer bytes
// than asked sets the stream's code.
#pragma once

#include <span>

#include "core/base/arithmetic.h"
#include "core/stream/byte_stream.h"
#include "vrn.h"

namespace vrn {

inline ByteStream& streamOf(VrnStream handle) { return *static_cast<ByteStream*>(handle); }

template <typename Kind>
Kind& kindOf(VrnStream handle) {
  return *static_cast<Kind*>(streamOf(handle).data);
}

template <typename Kind>
inline constexpr ByteStreamOps kStreamOpsOf = [] {
  ByteStreamOps ops{.name = Kind::kName, .release = [](VrnStream s) { Destroy{}(&kindOf<Kind>(s)); }};
  if constexpr (requires { &Kind::open; }) {
    ops.open = [](VrnStream s) -> int { return toInt(kindOf<Kind>(s).open(streamOf(s))); };
  }
  if constexpr (requires { &Kind::close; }) {
    ops.close = [](VrnStream s) -> int { return toInt(kindOf<Kind>(s).close(streamOf(s))); };
  }
  if constexpr (requires { &Kind::read; }) {
    ops.read = [](VrnStream s, void* buffer, size_t size) -> size_t {
      return kindOf<Kind>(s).read(streamOf(s), {static_cast<std::byte*>(buffer), size});
    };
  }
  if constexpr (requires { &Kind::write; }) {
    ops.write = [](VrnStream s, const void* buffer, size_t size) -> size_t {
      return kindOf<Kind>(s).write(streamOf(s), {static_cast<const std::byte*>(buffer), size});
    };
  }
  return ops;
}();

struct StreamAccess {
  bool readable = false;
  bool writable = false;
};

inline StreamAccess accessFor(StreamMode mode) { return {mode == StreamMode::Read, mode == StreamMode::Write}; }

// A null stream allows nothing.
inline StreamAccess accessOf(const RcPtr<ByteStream>& stream) {
  return {stream && stream->readable, stream && stream->writable};
}

template <typename Kind, typename... Args>
RcPtr<ByteStream> makeStream(StreamAccess access, Args&&... args) {
  return streamNew(kStreamOpsOf<Kind>, makeOwned<Kind>(std::forward<Args>(args)...).release(), access.readable,
                   access.writable);
}

// Returns `moved`. If that falls short for no other reason, the stream has reached its end.
inline size_t endIfShort(ByteStream& stream, size_t moved, size_t asked) {
  if (moved < asked && streamOk(stream)) streamSetCode(stream, StreamCode::End);
  return moved;
}

// Reads into writable bytes and writes constant ones, so that a kind can pass both on with the same code.
inline size_t streamTransfer(ByteStream& stream, std::span<std::byte> bytes) {
  return streamRead(stream, bytes.data(), 1, bytes.size());
}
inline size_t streamTransfer(ByteStream& stream, std::span<const std::byte> bytes) {
  return streamWrite(stream, bytes.data(), 1, bytes.size());
}

// As much of `bytes` as a 64-bit limit allows.
template <typename Byte>
std::span<Byte> firstUpTo(std::span<Byte> bytes, uint64_t limit) {
  return bytes.first(static_cast<size_t>(std::min<uint64_t>(bytes.size(), limit)));
}

}  // namespace vrn
