// Reading and writing the library's stored forms through a stream: text lines, little-endian numbers, and byte runs
// whose length comes from the data and so is only believed as the bytes arrive.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/memory.h"
#include "core/stream/byte_stream.h"
#include "core/util/zarn_error.h"

namespace vrn::zarn_io {

// Gathers output and hands it to the stream in large pieces. A failed write is remembered, and later ones are not
// tried; finish() answers WriteFailed for it.
class Writer {
 public:
  explicit Writer(ByteStream& stream) : stream_(stream) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void put(std::string_view bytes);
  [[gnu::format(printf, 2, 3)]] void print(const char* pattern, ...);
  void putU32(uint32_t value);
  void putU64(uint64_t value);

  // Writes what is left: success, or WriteFailed for a failed write.
  ZarnStatus finish();

 private:
  static constexpr size_t kPiece = 1 << 16;

  void flush();

  ByteStream& stream_;
  String pending_;
  bool failed_ = false;
};

// All of `size` bytes, or false.
bool readExactly(ByteStream& stream, void* bytes, size_t size);
bool readU32(ByteStream& stream, uint32_t& value);
bool readU64(ByteStream& stream, uint64_t& value);

// Appends `size` bytes, growing the text piece by piece so that a length that the data does not back costs no more
// memory than the data itself. False if they do not all come.
bool readBytes(ByteStream& stream, uint64_t size, String& text);

// One line of at most `maxLength` bytes before its newline, which is read but not kept. False for a longer line, or
// one that ends before its newline.
bool readLine(ByteStream& stream, size_t maxLength, String& line);

// The first line of a text form, or where that is a "version N" line, N and the line after it; forms older than the
// version line leave `version` empty. False for a line that cannot be read or a version line without its number.
bool readVersionedLine(ByteStream& stream, size_t maxLength, String& line, std::optional<int>& version);

}  // namespace vrn::zarn_io
