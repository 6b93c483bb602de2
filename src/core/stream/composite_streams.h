// Streams that are made of other streams, which they retain, and the marker that can stand between two of them.
#pragma once

#include "core/stream/stream_kind.h"

namespace vrn {

// A view of the next `limit` bytes (or kStreamNoLimit) of a stream that is open when the view is first used. The view
// neither opens nor closes that stream, and cannot be opened twice.
RcPtr<ByteStream> streamFromOpenStream(RcPtr<ByteStream> inner, uint64_t limit);

// Runs through `first`, closes it, and goes on with `second`. A first stream that has ever been opened counts as used
// up: to continue one, wrap it in a view.
RcPtr<ByteStream> streamConcat(RcPtr<ByteStream> first, RcPtr<ByteStream> second);

// What a raise stream is: empty, and when it is opened it takes as its code what `onOpen(ByteStream&)` answers, a
// StreamCode. In a concatenation it tells that the reader has got that far. The stream owns the callable.
template <typename OnOpen>
class RaiseMark {
 public:
  static constexpr const char* kName = "raise";

  explicit RaiseMark(OnOpen onOpen) : onOpen_(std::move(onOpen)) {}

  StreamCode open(ByteStream& stream) { return onOpen_(stream); }
  size_t read(ByteStream& stream, std::span<std::byte> bytes) { return endIfShort(stream, 0, bytes.size()); }
  size_t write(ByteStream& stream, std::span<const std::byte> bytes) { return endIfShort(stream, 0, bytes.size()); }

 private:
  OnOpen onOpen_;
};

template <typename OnOpen>
RcPtr<ByteStream> streamRaise(OnOpen onOpen) {
  return makeStream<RaiseMark<OnOpen>>(accessFor(StreamMode::Read), std::move(onOpen));
}

}  // namespace vrn
