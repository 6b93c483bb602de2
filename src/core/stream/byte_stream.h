// The stream through which all bytes enter and leave the library: files, memory, audio devices, an application's own.
//
// A stream is made closed and opens at its first transfer; its last release closes it. It keeps the Status of its last
// operation: a code, with a short detail text. A transfer that moves less than was asked leaves the reason there, which
// at the end of the data is StreamCode::End. The functions that make a stream return one even for bad arguments, with
// the code set. One thread uses a stream at a time.
//
// A kind of stream is a class derived from ByteStream, which supplies the kind's own operations; the functions below
// check the arguments and the state, open on demand and keep the counters around them. The library's kinds are made
// by makeStream (stream_kind.h), and are in memory_streams.h, composite_streams.h, file_streams.h, audio_streams.h and
// capture_stream.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/fixed_text.h"
#include "core/base/memory.h"
#include "core/base/rc.h"
#include "core/base/status.h"

struct VrnStreamObject {};  // What the public handle VrnStream points at.

namespace vrn {

// The values are also the public result codes. A caller's own kind of stream may set others.
enum class StreamCode : int32_t {
  Ok = 0,
  End = 1,
  Failed = 2,
  NotOpen = 3,
  NotFound = 4,
  NoMemory = 5,
  WrongMode = 6,
  Interrupted = 7,
  InvalidArgument = 8,
  InvalidMode = 9,
  CannotReopen = 10,
  InvalidHandle = 11,
  NotImplemented = 12,
  NoDelimiter = 13,
  FormatNotSupported = 14,
  Overrun = 15,
  Underrun = 16,
};

enum class StreamMode : int32_t { Read = 0, Write = 1 };

enum class StreamMeta : int32_t { BytesRead, BytesWritten, IsOpen, Readable, Writable, OpenCount };

// A byte count that stands for "all there is".
inline constexpr uint64_t kStreamNoLimit = UINT64_MAX;

inline constexpr size_t kStreamDetailSize = 80;  // With the terminator.

// A stream's detail text is cut to kStreamDetailSize - 1 bytes where it is set.
using StreamStatus = BasicStatus<StreamCode>;

// What tells kinds apart: one for each kind, compared by address. It says which of its operations a kind has.
struct StreamKind {
  const char* name;
  bool opens = false;
  bool closes = false;
  bool reads = false;
  bool writes = false;
};

// Anyone may read the fields; only the functions below change them.
class ByteStream : public VrnStreamObject {
 public:
  static constexpr const char* kRcName = "bytestream";
  using RcFamily = ByteStream;

  ByteStream(const StreamKind& kind, bool readable, bool writable)
      : kind_(&kind), readable(readable), writable(writable) {}
  virtual ~ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;

  const StreamKind& kind() const { return *kind_; }

  StreamCode code() const { return status_.code(); }
  const StreamStatus& status() const { return status_; }

  // Changes the code and keeps the detail.
  void setCode(StreamCode code);
  void setStatus(StreamStatus status) { status_ = std::move(status); }

  // The kind's own operations, which the functions below call once their checks have passed, and only those that
  // the kind says it has. A transfer is never empty and reaches only an open stream; one that moves fewer bytes than
  // asked sets the code.
  virtual StreamCode kindOpen() { return StreamCode::Ok; }
  virtual StreamCode kindClose() { return StreamCode::Ok; }
  virtual size_t kindRead(std::span<std::byte>) { return 0; }
  virtual size_t kindWrite(std::span<const std::byte>) { return 0; }

 private:
  const StreamKind* kind_;
  StreamStatus status_;

 public:
  bool isOpen = false;
  bool readable;
  bool writable;
  uint64_t bytesRead = 0;  // Since the last open, in whole items.
  uint64_t bytesWritten = 0;
  uint64_t openCount = 0;
  Vector<char> printBuffer;  // Kept for texts that are too long for the stack.

 protected:
  // A kind's destructor calls this first, so that an open stream is closed while the kind is whole.
  void closeIfOpen();
};

// ---- Operations. Each starts by clearing the code and the detail. ----

StreamCode streamOpen(ByteStream& stream);
StreamCode streamClose(ByteStream& stream);

// These return the number of whole items moved. The bytes of an incomplete last item are lost.
size_t streamRead(ByteStream& stream, void* buffer, size_t itemSize, size_t itemCount);
size_t streamWrite(ByteStream& stream, const void* buffer, size_t itemSize, size_t itemCount);
uint64_t streamSkip(ByteStream& stream, uint64_t itemSize, uint64_t itemCount);

// True if all of `bytes` was written.
inline bool streamWriteAll(ByteStream& stream, std::string_view bytes) {
  return streamWrite(stream, bytes.data(), 1, bytes.size()) == bytes.size();
}

// Returns the bytes written. The destination's code tells why the copy fell short: it is the destination's own
// failure if there is one, else the source's. Copying a whole stream thus ends with End, as filling the destination
// does; only then is the source not at its end, or the result less than what was read from it.
uint64_t streamCopy(ByteStream& destination, ByteStream& source, uint64_t byteCount);

// Reads up to and including the delimiter, never past it, and terminates the text. Returns its length. The code is Ok
// only if the delimiter arrived, and NoDelimiter if the buffer filled first.
size_t streamGetDelim(ByteStream& stream, char* buffer, size_t bufferSize, int delimiter);

// These return the bytes written.
[[gnu::format(printf, 2, 3)]] size_t streamPrint(ByteStream& stream, const char* pattern, ...);
[[gnu::format(printf, 2, 0)]] size_t streamPrintV(ByteStream& stream, const char* pattern, va_list arguments);

// 0 for an unknown selector.
uint64_t streamGetMeta(ByteStream& stream, StreamMeta selector);

// ---- State ----

void streamSetMeta(ByteStream& stream, StreamMeta selector, uint64_t value);

inline StreamCode streamGetCode(const ByteStream& stream) { return stream.code(); }
inline bool streamOk(const ByteStream& stream) { return stream.code() == StreamCode::Ok; }
inline bool streamAtEnd(const ByteStream& stream) { return stream.code() == StreamCode::End; }

// Ok also empties the detail.
inline void streamSetCode(ByteStream& stream, StreamCode code) {
  if (code == StreamCode::Ok) {
    stream.setStatus({});
  } else {
    stream.setCode(code);
  }
}

// The text is cut to fit. An argument may be the present detail.
[[gnu::format(printf, 2, 3)]] void streamSetDetail(ByteStream& stream, const char* pattern, ...);
[[gnu::format(printf, 2, 0)]] void streamSetDetailV(ByteStream& stream, const char* pattern, va_list arguments);

// Sets both code and detail, and returns the code.
[[gnu::format(printf, 3, 4)]] StreamCode streamFail(ByteStream& stream, StreamCode code, const char* pattern, ...);

// Takes over the code and the error text of another stream, and returns the code.
StreamCode streamAdoptCode(ByteStream& stream, const ByteStream& from);

// The detail, or the text of the code if there is none. Valid until the next operation.
const char* streamErrorDetail(const ByteStream& stream);

const char* streamCodeMessage(StreamCode code);

}  // namespace vrn
