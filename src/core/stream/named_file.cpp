/*
 * Connects a stream to a C file opened by path, and turns failures into a code and text in that
 * stream. FileRequest checks the caller's path and mode first; NamedFile takes its own copy of
 * both and touches the file system only in open(). Transfers and close() use the FILE pointer
 * without testing it, so they need an open that succeeded. close() and abandon() null the pointer,
 * which keeps the destructor from closing the file twice.
 */
#include "core/stream/named_file.h"

#include <cerrno>

#include "core/base/format.h"

namespace vrn {

FileRequest::FileRequest(const char* path, const char* mode, std::string_view letters) : path(path) {
  // With the letters "rw", the modes "r", "rb" and "wt" pass, while "r+" does not.
  const bool known =
      mode && letters.find(mode[0]) != letters.npos && (mode[1] == '\0' || mode[1] == 'b' || mode[1] == 't');
  if (known) {
    letter = mode[0];
    access = accessFor(letter == 'r' ? StreamMode::Read : StreamMode::Write);
  }
  // A null argument outranks a bad mode, so a null path with a bad mode gives InvalidArgument.
  if (!path || !mode) {
    code = StreamCode::InvalidArgument;
  } else if (!known) {
    code = StreamCode::InvalidMode;
  }
}

NamedFile::NamedFile(const FileRequest& request)
    : path_(request.path ? request.path : ""), hasPath_(request.path != nullptr), letter_(request.letter) {}

NamedFile::~NamedFile() { abandon(); }

StreamCode NamedFile::open(ByteStream& stream) {
  if (!hasPath_) return streamFail(stream, StreamCode::InvalidArgument, "filename is NULL");
  if (letter_ == '\0') return StreamCode::InvalidMode;
  // A 't' in the caller's mode is accepted but dropped: the file is opened as binary either way.
  const char mode[] = {letter_, 'b', '\0'};
  file_ = std::fopen(path_.c_str(), mode);
  if (!file_) return fail(stream, "open", errno == ENOENT ? StreamCode::NotFound : StreamCode::Failed);
  return StreamCode::Ok;
}

StreamCode NamedFile::close(ByteStream& stream) {
  // Comes first because the FILE is gone whatever fclose returns; fclose can still fail while
  // flushing buffered writes.
  streamSetMeta(stream, StreamMeta::IsOpen, false);
  return std::fclose(std::exchange(file_, nullptr)) == 0 ? StreamCode::Ok : fail(stream, "close");
}

size_t fileRead(std::FILE* file, std::span<std::byte> bytes) {
  if (bytes.size() != 1) return std::fread(bytes.data(), 1, bytes.size(), file);
  // Takes no lock, so two threads must not read the same file at once.
  const int c = getc_unlocked(file);
  if (c == EOF) return 0;
  bytes[0] = static_cast<std::byte>(c);
  return 1;
}

size_t NamedFile::read(ByteStream& stream, std::span<std::byte> bytes) {
  const size_t count = fileRead(file_, bytes);
  // Must precede endIfShort, which marks the end only on a stream whose code is still Ok.
  if (count < bytes.size() && !std::feof(file_)) fail(stream, "read");
  return endIfShort(stream, count, bytes.size());
}

size_t NamedFile::write(ByteStream& stream, std::span<const std::byte> bytes) {
  const size_t count = std::fwrite(bytes.data(), 1, bytes.size(), file_);
  if (count < bytes.size()) fail(stream, "write");
  return count;
}

bool NamedFile::writeAt(ByteStream& stream, uint64_t offset, std::span<const std::byte> bytes) {
  const bool done = fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0 &&
                    std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size() && std::fflush(file_) == 0;
  if (!done) fail(stream, "write");
  return done;
}

void NamedFile::abandon() {
  if (file_) std::fclose(std::exchange(file_, nullptr));
}

// The text is: reason (operation "path"). A path that does not fit loses its front, which says least.
StreamCode NamedFile::fail(ByteStream& stream, const char* operation, StreamCode code) const {
  constexpr std::string_view kClosing = "\")";
  constexpr std::string_view kEllipsis = "...";
  constexpr size_t kRoom = kStreamDetailSize - 1 - kClosing.size();

  char opening[kStreamDetailSize];
  const size_t used = formatInto(opening, "%s (%s \"", GS_ErrnoText(), operation);
  if (used + path_.size() < kRoom) return streamFail(stream, code, "%s%s%s", opening, path_.c_str(), kClosing.data());

  // If kRoom were 100 and `used` 40, the last 57 bytes of the path would stay: 40 + 3 + 57 = 100.
  const size_t kept = kRoom - std::min(kRoom, used + kEllipsis.size());
  const char* tail = path_.c_str() + path_.size() - kept;
  return streamFail(stream, code, "%s%s%s%s", opening, kEllipsis.data(), tail, kClosing.data());
}

}  // namespace vrn
