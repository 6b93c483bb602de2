// Streams that are made of other streams, which they retain, and the marker that can stand between two of them.
#pragma once

#include "core/stream/byte_stream.h"

namespace vrn {

// A view of the next `limit` bytes (or kStreamNoLimit) of a stream that is open when the view is first used. The view
// neither opens nor closes that stream, and cannot be opened twice.
RcPtr<ByteStream> streamFromOpenStream(RcPtr<ByteStream> inner, uint64_t limit);

// Runs through `first`, closes it, and goes on with `second`. A first stream that has ever been opened counts as used
// up: to continue one, wrap it in a view.
RcPtr<ByteStream> streamConcat(RcPtr<ByteStream> first, RcPtr<ByteStream> second);

using StreamRaiseOpen = int (*)(VrnStreamObject* stream, void* userData);
using StreamRaiseRelease = void (*)(void* userData);

// An empty stream that calls `open` when it is opened, and takes the result as its code. In a concatenation it tells
// that the reader has got that far. Either function may be null.
RcPtr<ByteStream> streamRaise(StreamRaiseOpen open, StreamRaiseRelease release, void* userData);

}  // namespace vrn
