// Streams as C sees them: the way from a handle to its stream, and the operations that give a null handle an answer.
#pragma once

#include "core/stream/byte_stream.h"
#include "vrn.h"

namespace vrn {

inline ByteStream* streamOrNull(VrnStream handle) { return static_cast<ByteStream*>(handle); }

// For every other operation, to which a null handle is fatal.
inline ByteStream& streamRequired(VrnStream handle) {
  if (!handle) rcRefCount(handle);
  return *streamOrNull(handle);
}

inline StreamCode streamOpen(VrnStream s) { return s ? streamOpen(*streamOrNull(s)) : StreamCode::InvalidHandle; }
inline StreamCode streamClose(VrnStream s) { return s ? streamClose(*streamOrNull(s)) : StreamCode::Ok; }
inline StreamCode streamGetCode(VrnStream s) { return s ? streamOrNull(s)->code() : StreamCode::InvalidHandle; }

inline size_t streamRead(VrnStream s, void* buffer, size_t itemSize, size_t itemCount) {
  return s ? streamRead(*streamOrNull(s), buffer, itemSize, itemCount) : 0;
}

inline size_t streamWrite(VrnStream s, const void* buffer, size_t itemSize, size_t itemCount) {
  return s ? streamWrite(*streamOrNull(s), buffer, itemSize, itemCount) : 0;
}

inline uint64_t streamCopy(VrnStream destination, VrnStream source, uint64_t byteCount) {
  if (!destination) return 0;
  if (source) return streamCopy(*streamOrNull(destination), *streamOrNull(source), byteCount);
  streamFail(*streamOrNull(destination), StreamCode::InvalidArgument, "%s", "");
  return 0;
}

[[gnu::format(printf, 2, 0)]] inline size_t streamPrintV(VrnStream s, const char* pattern, va_list arguments) {
  return s ? streamPrintV(*streamOrNull(s), pattern, arguments) : 0;
}

inline uint64_t streamGetMeta(VrnStream s, StreamMeta selector) {
  return s ? streamGetMeta(*streamOrNull(s), selector) : 0;
}

inline void streamSetMeta(VrnStream s, StreamMeta selector, uint64_t value) {
  if (s) streamSetMeta(*streamOrNull(s), selector, value);
}

}  // namespace vrn
