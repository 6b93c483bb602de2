#include "zarn/base/stream_io.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "core/base/format.h"

namespace vrn::zarn_io {

void Writer::put(std::string_view bytes) {
  // A piece as large as the buffer goes to the stream as it is, behind what is pending.
  if (bytes.size() >= kPiece) {
    flush();
    if (!failed_) failed_ = !streamWriteAll(stream_, bytes);
    return;
  }
  pending_.append(bytes);
  if (pending_.size() >= kPiece) flush();
}

void Writer::print(const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  pending_ += formatV(pattern, arguments);
  va_end(arguments);
  if (pending_.size() >= kPiece) flush();
}

void Writer::putU32(uint32_t value) {
  char bytes[4];
  for (char& byte : bytes) {
    byte = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  put({bytes, sizeof bytes});
}

void Writer::putU64(uint64_t value) {
  char bytes[8];
  for (char& byte : bytes) {
    byte = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  put({bytes, sizeof bytes});
}

void Writer::flush() {
  if (!failed_ && !pending_.empty()) failed_ = !streamWriteAll(stream_, pending_);
  pending_.clear();
}

ZarnStatus Writer::finish() {
  flush();
  return failed_ ? zarnError(ZarnKind::WriteFailed) : ZarnError::Ok;
}

bool readExactly(ByteStream& stream, void* bytes, size_t size) {
  return size == 0 || streamRead(stream, bytes, 1, size) == size;
}

bool readU32(ByteStream& stream, uint32_t& value) {
  unsigned char bytes[4];
  if (!readExactly(stream, bytes, sizeof bytes)) return false;
  value = 0;
  for (int at = 3; at >= 0; --at) value = value << 8 | bytes[at];
  return true;
}

bool readU64(ByteStream& stream, uint64_t& value) {
  unsigned char bytes[8];
  if (!readExactly(stream, bytes, sizeof bytes)) return false;
  value = 0;
  for (int at = 7; at >= 0; --at) value = value << 8 | bytes[at];
  return true;
}

bool readBytes(ByteStream& stream, uint64_t size, String& text) {
  constexpr uint64_t kPiece = 1 << 20;
  while (size > 0) {
    const size_t piece = static_cast<size_t>(std::min(size, kPiece));
    const size_t start = text.size();
    text.resize(start + piece);
    if (!readExactly(stream, text.data() + start, piece)) return false;
    size -= piece;
  }
  return true;
}

bool readLine(ByteStream& stream, size_t maxLength, String& line) {
  line.assign(maxLength + 2, '\0');
  const size_t length = streamGetDelim(stream, line.data(), line.size(), '\n');
  if (!streamOk(stream)) return false;
  line.resize(length - 1);
  return true;
}

bool readVersionedLine(ByteStream& stream, size_t maxLength, String& line, std::optional<int>& version) {
  version.reset();
  if (!readLine(stream, maxLength, line)) return false;
  if (!line.starts_with("version")) return true;
  char word[16];
  int number = 0;
  if (std::sscanf(line.c_str(), "%15s %d", word, &number) != 2) return false;
  version = number;
  return readLine(stream, maxLength, line);
}

}  // namespace vrn::zarn_io
