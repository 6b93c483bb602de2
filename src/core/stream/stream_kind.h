// Makes a kind of stream out of a class, whose object the stream holds.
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

namespace vrn {

// Which of the optional functions a kind class has.
template <typename Kind>
inline constexpr bool kKindOpens = requires {
  &Kind::open;
};
template <typename Kind>
inline constexpr bool kKindCloses = requires {
  &Kind::close;
};
template <typename Kind>
inline constexpr bool kKindReads = requires {
  &Kind::read;
};
template <typename Kind>
inline constexpr bool kKindWrites = requires {
  &Kind::write;
};

template <typename Kind>
inline constexpr StreamKind kStreamKindOf{.name = Kind::kName,
                                          .opens = kKindOpens<Kind>,
                                          .closes = kKindCloses<Kind>,
                                          .reads = kKindReads<Kind>,
                                          .writes = kKindWrites<Kind>};

// A stream whose kind is an object of its own, which it owns.
template <typename Kind>
class KindStream final : public ByteStream {
 public:
  template <typename... Args>
  KindStream(bool readable, bool writable, Args&&... args)
      : ByteStream(kStreamKindOf<Kind>, readable, writable), kind_(std::forward<Args>(args)...) {}
  ~KindStream() override { closeIfOpen(); }

  StreamCode kindOpen() override {
    if constexpr (kKindOpens<Kind>) return kind_.open(*this);
    return StreamCode::Ok;
  }
  StreamCode kindClose() override {
    if constexpr (kKindCloses<Kind>) return kind_.close(*this);
    return StreamCode::Ok;
  }
  size_t kindRead(std::span<std::byte> bytes) override {
    if constexpr (kKindReads<Kind>) return kind_.read(*this, bytes);
    return 0;
  }
  size_t kindWrite(std::span<const std::byte> bytes) override {
    if constexpr (kKindWrites<Kind>) return kind_.write(*this, bytes);
    return 0;
  }

 private:
  Kind kind_;
};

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
  return makeRc<KindStream<Kind>>(access.readable, access.writable, std::forward<Args>(args)...);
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
