#include "core/stream/byte_stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/base/format.h"
#include "vrn.h"

namespace vrn {
namespace {

constexpr size_t kScratchSize = 1024;
constexpr size_t kPrintStackSize = 256;

// In the order of StreamCode.
constexpr const char* kMessages[] = {
    "",
    "Unexpected end-of-stream encountered.",
    "Operation failed.",
    "Stream is not open.",
    "Resource not found.",
    "Out of heap memory.",
    "Incorrect stream mode (read or write).",
    "Interrupted.",
    "Invalid argument.",
    "Invalid mode.",
    "Cannot re-open this stream.",
    "The stream handle is invalid.",
    "Function is not implemented for this stream type.",
    "Delimiter character not encountered.",
    "Stream format is not supported.",
    "Buffer overrun, stream not read from in time.",
    "Buffer underrun, stream not written to in time.",
};

void clearCode(ByteStream& stream) { stream.setStatus({}); }

bool require(ByteStream& stream, bool condition, StreamCode otherwise) {
  if (!condition) stream.setCode(otherwise);
  return condition;
}

// An empty detail is none.
StreamStatus detailed(StreamCode code, const FixedText<kStreamDetailSize>& text) {
  return text.empty() ? StreamStatus(code) : StreamStatus(code, text.view());
}

[[gnu::format(printf, 1, 0)]] FixedText<kStreamDetailSize> detailText(const char* pattern, va_list arguments) {
  FixedText<kStreamDetailSize> text;
  text.formatV(pattern, arguments);
  return text;
}

bool ensureOpen(ByteStream& stream) { return stream.isOpen || streamOpen(stream) == StreamCode::Ok; }

bool beginRead(ByteStream& stream) {
  clearCode(stream);
  return require(stream, stream.readable, StreamCode::WrongMode) &&
         require(stream, stream.kind().reads, StreamCode::NotImplemented);
}

bool beginWrite(ByteStream& stream) {
  clearCode(stream);
  return require(stream, stream.writable, StreamCode::WrongMode) &&
         require(stream, stream.kind().writes, StreamCode::NotImplemented);
}

// The bytes that a transfer asks of the opened stream, or 0 if it must not take place.
template <typename Size>
Size prepareTransfer(ByteStream& stream, const void* buffer, Size itemSize, Size itemCount) {
  if (itemSize == 0 || itemCount == 0) return 0;
  Size bytes = 0;
  const bool valid = buffer && !__builtin_mul_overflow(itemSize, itemCount, &bytes);
  return require(stream, valid, StreamCode::InvalidArgument) && ensureOpen(stream) ? bytes : 0;
}

// Spares the complete transfer, which is the usual one, a division.
size_t wholeItems(size_t movedBytes, size_t itemSize, size_t itemCount) {
  return movedBytes >= itemSize * itemCount ? itemCount : movedBytes / itemSize;
}

size_t nextChunk(uint64_t remaining) { return static_cast<size_t>(std::min<uint64_t>(remaining, kScratchSize)); }

}  // namespace

void ByteStream::setCode(StreamCode code) { status_ = status_.withCode(code); }

void ByteStream::closeIfOpen() {
  if (isOpen) streamClose(*this);
}

StreamCode streamOpen(ByteStream& stream) {
  clearCode(stream);
  if (stream.isOpen) return StreamCode::Ok;
  stream.bytesRead = stream.bytesWritten = 0;
  if (stream.kind().opens) stream.setCode(stream.kindOpen());
  if (streamOk(stream)) {
    ++stream.openCount;
    stream.isOpen = true;
  }
  return stream.code();
}

StreamCode streamClose(ByteStream& stream) {
  clearCode(stream);
  if (!require(stream, stream.isOpen, StreamCode::NotOpen)) return stream.code();
  if (stream.kind().closes) stream.setCode(stream.kindClose());
  if (streamOk(stream)) stream.isOpen = false;
  return stream.code();
}

size_t streamRead(ByteStream& stream, void* buffer, size_t itemSize, size_t itemCount) {
  if (!beginRead(stream)) return 0;
  const size_t bytes = prepareTransfer(stream, buffer, itemSize, itemCount);
  if (bytes == 0) return 0;
  const size_t items = wholeItems(stream.kindRead({static_cast<std::byte*>(buffer), bytes}), itemSize, itemCount);
  stream.bytesRead += items * itemSize;
  return items;
}

size_t streamWrite(ByteStream& stream, const void* buffer, size_t itemSize, size_t itemCount) {
  if (!beginWrite(stream)) return 0;
  const size_t bytes = prepareTransfer(stream, buffer, itemSize, itemCount);
  if (bytes == 0) return 0;
  const size_t items =
      wholeItems(stream.kindWrite({static_cast<const std::byte*>(buffer), bytes}), itemSize, itemCount);
  stream.bytesWritten += items * itemSize;
  return items;
}

uint64_t streamSkip(ByteStream& stream, uint64_t itemSize, uint64_t itemCount) {
  char scratch[kScratchSize];
  if (!beginRead(stream)) return 0;
  const uint64_t bytes = prepareTransfer(stream, scratch, itemSize, itemCount);
  if (bytes == 0) return 0;

  uint64_t skipped = 0;
  while (skipped < bytes) {
    const size_t got = streamRead(stream, scratch, 1, nextChunk(bytes - skipped));
    skipped += got;
    if (got == 0 || !streamOk(stream)) break;
  }
  return skipped / itemSize;
}

uint64_t streamCopy(ByteStream& destination, ByteStream& source, uint64_t byteCount) {
  clearCode(source);
  clearCode(destination);
  char scratch[kScratchSize];
  uint64_t copied = 0;
  while (copied < byteCount) {
    const size_t got = streamRead(source, scratch, 1, nextChunk(byteCount - copied));
    const size_t written = streamWrite(destination, scratch, 1, got);
    copied += written;
    if (!streamOk(destination) || !require(destination, written == got, StreamCode::Failed)) break;
    // The copy of an empty source still makes its destination, but a source that fails leaves that untouched.
    if (streamAtEnd(source) && !ensureOpen(destination)) break;
    if (streamAdoptCode(destination, source) != StreamCode::Ok || got == 0) break;
  }
  return copied;
}

size_t streamGetDelim(ByteStream& stream, char* buffer, size_t bufferSize, int delimiter) {
  clearCode(stream);
  if (buffer && bufferSize > 0) buffer[0] = '\0';
  if (!require(stream, buffer && bufferSize > 1, StreamCode::InvalidArgument)) return 0;
  if (!beginRead(stream) || !ensureOpen(stream)) return 0;

  const size_t room = bufferSize - 1;
  size_t length = 0;
  bool found = false;
  while (!found && length < room && streamOk(stream) &&
         stream.kindRead({reinterpret_cast<std::byte*>(buffer + length), 1}) != 0) {
    found = buffer[length++] == static_cast<char>(delimiter);
    ++stream.bytesRead;
  }
  buffer[length] = '\0';
  if (!found && streamOk(stream)) stream.setCode(StreamCode::NoDelimiter);
  return length;
}

size_t streamPrint(ByteStream& stream, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  const size_t written = streamPrintV(stream, pattern, arguments);
  va_end(arguments);
  return written;
}

size_t streamPrintV(ByteStream& stream, const char* pattern, va_list arguments) {
  va_list again;
  va_copy(again, arguments);
  char onStack[kPrintStackSize];
  const char* text = onStack;
  const size_t length = formatIntoV(onStack, pattern, arguments);
  if (length >= kPrintStackSize) {
    if (stream.printBuffer.size() <= length) stream.printBuffer = Vector<char>(length + 1);
    formatIntoV(stream.printBuffer, pattern, again);
    text = stream.printBuffer.data();
  }
  va_end(again);
  return streamWrite(stream, text, 1, length);
}

uint64_t streamGetMeta(ByteStream& stream, StreamMeta selector) {
  clearCode(stream);
  switch (selector) {
    case StreamMeta::BytesRead:
      return stream.bytesRead;
    case StreamMeta::BytesWritten:
      return stream.bytesWritten;
    case StreamMeta::IsOpen:
      return stream.isOpen;
    case StreamMeta::Readable:
      return stream.readable;
    case StreamMeta::Writable:
      return stream.writable;
    case StreamMeta::OpenCount:
      return stream.openCount;
  }
  return 0;
}

void streamSetMeta(ByteStream& stream, StreamMeta selector, uint64_t value) {
  switch (selector) {
    case StreamMeta::BytesRead:
      stream.bytesRead = value;
      break;
    case StreamMeta::BytesWritten:
      stream.bytesWritten = value;
      break;
    case StreamMeta::IsOpen:
      stream.isOpen = value != 0;
      break;
    case StreamMeta::Readable:
      stream.readable = value != 0;
      break;
    case StreamMeta::Writable:
      stream.writable = value != 0;
      break;
    case StreamMeta::OpenCount:
      stream.openCount = value;
      break;
  }
}

void streamSetDetail(ByteStream& stream, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  streamSetDetailV(stream, pattern, arguments);
  va_end(arguments);
}

void streamSetDetailV(ByteStream& stream, const char* pattern, va_list arguments) {
  // An argument may be the present detail, which is replaced only once the text is made.
  stream.setStatus(detailed(stream.code(), detailText(pattern, arguments)));
}

StreamCode streamFail(ByteStream& stream, StreamCode code, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  stream.setStatus(detailed(code, detailText(pattern, arguments)));
  va_end(arguments);
  return code;
}

StreamCode streamAdoptCode(ByteStream& stream, const ByteStream& from) {
  // Every push of audio ends a stream, which copies no text: a code without a detail stands for its own.
  stream.setStatus(streamOk(from) ? StreamStatus() : from.status().copy());
  return stream.code();
}

const char* streamErrorDetail(const ByteStream& stream) {
  // A message is terminated.
  return stream.status().hasMessage() ? stream.status().message().data() : streamCodeMessage(stream.code());
}

const char* streamCodeMessage(StreamCode code) {
  const auto index = static_cast<uint32_t>(code);
  return index < std::size(kMessages) ? kMessages[index] : "Operation failed (unknown error code.)";
}

}  // namespace vrn
