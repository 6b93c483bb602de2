// The files of the language-model tools: buffered reading of records and whole lines, and writing that sees every
// failure.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>

#include "core/base/memory.h"
#include "core/base/rc.h"
#include "core/stream/byte_stream.h"
#include "core/util/text.h"

namespace vrn {

// Opens a file for reading. On failure prints "Could not open: <path>\n" and the reason on standard error, and
// returns null.
RcPtr<ByteStream> openLmInput(const char* path);

// Prints into the stream, and does nothing without one, so that a model computed in memory goes through the code
// that prints it.
[[gnu::format(printf, 2, 3)]] void lmPrint(ByteStream* stream, const char* pattern, ...);

// Reads a stream through a buffer of its own.
class LmReader {
 public:
  explicit LmReader(ByteStream& stream) : stream_(stream), buffer_(kBufferSize) {}

  // False when fewer than `size` bytes arrive; what did arrive is in `out`.
  bool readExact(void* out, size_t size);

  // Reads up to the delimiter, which is consumed but not stored. A last piece without its delimiter is read too, with
  // `terminated` false. Returns false only at the end, with nothing read.
  bool readPiece(String& piece, char delimiter, bool* terminated = nullptr);

  bool readLine(String& line, bool* terminated = nullptr) { return readPiece(line, '\n', terminated); }

  // True when reading stopped because the stream failed, not at the end of the data.
  bool failed() const { return failed_; }

 private:
  bool fill();

  static constexpr size_t kBufferSize = 1 << 16;

  ByteStream& stream_;
  Vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  bool atEnd_ = false;
  bool failed_ = false;
};

// A file being written, which remembers whether any write failed.
class LmWriter {
 public:
  LmWriter() = default;
  ~LmWriter();
  LmWriter(const LmWriter&) = delete;
  LmWriter& operator=(const LmWriter&) = delete;

  // `mode` as fopen takes it. False when the file cannot be opened.
  bool open(const char* path, const char* mode);
  bool isOpen() const { return file_ != nullptr; }

  void write(const void* bytes, size_t size);
  template <typename T>
  void writeValue(T value) {  // Little-endian, as the tools' binary files are.
    static_assert(std::endian::native == std::endian::little || sizeof(T) == 1);
    write(&value, sizeof value);
  }
  [[gnu::format(printf, 2, 3)]] void print(const char* pattern, ...);

  // Closes the file; false when any write or the close failed.
  bool close();
  // Closes and removes the file, so that nothing half-written remains.
  void discard();

 private:
  std::FILE* file_ = nullptr;
  String path_;
  bool failed_ = false;
};

}  // namespace vrn
