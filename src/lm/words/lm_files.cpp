/*
 * Reads streams in buffered blocks and writes files through stdio, holding failures back until the
 * caller asks for them. The reader refills its buffer only when begin_ meets end_, and both read
 * calls advance begin_, so they can be mixed on one stream. The writer keeps the first failure in
 * failed_ until the next open, so a caller can print many pieces and test only the result of
 * close().
 */
#include "lm/words/lm_files.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "core/base/console.h"
#include "core/base/format.h"
#include "core/stream/file_streams.h"

namespace vrn {

RcPtr<ByteStream> openLmInput(const char* path) {
  if (!path) return nullptr;
  RcPtr<ByteStream> stream = streamFromFileName(path, "r");
  if (streamOpen(*stream) != StreamCode::Ok) {
    consolePrint(Console::Err, "Could not open: %s\n", path);
    consolePrint(Console::Err, "%s\n", streamErrorDetail(*stream));
    return nullptr;
  }
  return stream;
}

bool LmReader::fill() {
  if (atEnd_) return false;
  begin_ = 0;
  end_ = streamRead(stream_, buffer_.data(), 1, buffer_.size());
  // A short read counts as the end: atEnd_ stops later calls from touching the stream, and begin_
  // and end_ still bound the bytes that did arrive.
  if (end_ < buffer_.size()) {
    atEnd_ = true;
    failed_ = !streamAtEnd(stream_) && !streamOk(stream_);
  }
  return end_ > 0;
}

bool LmReader::readExact(void* out, size_t size) {
  auto* target = static_cast<char*>(out);
  while (size > 0) {
    if (begin_ == end_ && !fill()) return false;
    const size_t taken = std::min(size, end_ - begin_);
    std::memcpy(target, buffer_.data() + begin_, taken);
    begin_ += taken;
    target += taken;
    size -= taken;
  }
  return true;
}

bool LmReader::readPiece(String& piece, char delimiter, bool* terminated) {
  piece.clear();
  if (terminated) *terminated = false;
  bool any = false;
  for (;;) {
    // For "a\nb" the calls give "a" terminated, "b" unterminated, then false; an empty line gives
    // true with an empty piece.
    if (begin_ == end_ && !fill()) return any;
    any = true;
    const char* start = buffer_.data() + begin_;
    const auto* found = static_cast<const char*>(std::memchr(start, delimiter, end_ - begin_));
    if (found) {
      piece.append(start, found);
      begin_ += static_cast<size_t>(found - start) + 1;
      if (terminated) *terminated = true;
      return true;
    }
    piece.append(start, end_ - begin_);
    begin_ = end_;
  }
}

LmWriter::~LmWriter() {
  if (file_) std::fclose(file_);
}

bool LmWriter::open(const char* path, const char* mode) {
  if (file_) std::fclose(file_);
  failed_ = false;
  path_ = path ? path : "";
  file_ = path ? std::fopen(path, mode) : nullptr;
  return file_ != nullptr;
}

void LmWriter::write(const void* bytes, size_t size) {
  // Writing without an open file also counts as a failure.
  if (!file_ || failed_) {
    failed_ = true;
    return;
  }
  if (size > 0 && std::fwrite(bytes, 1, size, file_) != size) failed_ = true;
}

void lmPrint(ByteStream* stream, const char* pattern, ...) {
  if (!stream) return;
  va_list arguments;
  va_start(arguments, pattern);
  streamPrintV(*stream, pattern, arguments);
  va_end(arguments);
}

void LmWriter::print(const char* pattern, ...) {
  char shortText[GS_SPFL];
  va_list arguments;
  va_start(arguments, pattern);
  // Formatting uses up the first list, so the second pass for long text needs its own copy.
  va_list again;
  va_copy(again, arguments);
  const size_t length = formatIntoV(shortText, pattern, arguments);
  va_end(arguments);
  // A length equal to the buffer size is already too long, since the terminating zero needs a
  // byte.
  if (length < sizeof shortText) {
    write(shortText, length);
  } else {
    const String text = formatV(pattern, again);
    write(text.data(), text.size());
  }
  va_end(again);
}

bool LmWriter::close() {
  if (!file_) return false;
  // Buffered bytes may fail to reach the file only here, so the flush is tested too; the file is
  // closed whatever it gives.
  const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  return flushed && closed && !failed_;
}

void LmWriter::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  // The path outlives close(), so a file whose close failed can still be removed.
  if (!path_.empty()) std::remove(path_.c_str());
}

}  // namespace vrn
