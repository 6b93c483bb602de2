#include "core/stream/file_streams.h"

#include <utility>

#include "core/base/format.h"
#include "core/stream/named_file.h"

namespace vrn {
namespace {

class BorrowedFile {
 public:
  static constexpr const char* kName = "FILE *";

  explicit BorrowedFile(FILE* file) : file_(file) {}

  StreamCode open(ByteStream&) const { return file_ ? StreamCode::Ok : StreamCode::CannotReopen; }

  // The caller keeps the file open, but what was written to it must have reached the system, or the close says why.
  // The stream is closed either way.
  StreamCode close(ByteStream& stream) {
    streamSetMeta(stream, StreamMeta::IsOpen, false);
    FILE* file = std::exchange(file_, nullptr);
    return stream.writable && std::fflush(file) != 0 ? fail(stream) : StreamCode::Ok;
  }

  size_t read(ByteStream& stream, std::span<std::byte> bytes) {
    const size_t count = fileRead(file_, bytes);
    if (count < bytes.size() && !std::feof(file_)) fail(stream);
    return endIfShort(stream, count, bytes.size());
  }

  size_t write(ByteStream& stream, std::span<const std::byte> bytes) {
    const size_t count = std::fwrite(bytes.data(), 1, bytes.size(), file_);
    if (count < bytes.size()) fail(stream);
    return count;
  }

 private:
  static StreamCode fail(ByteStream& stream) { return streamFail(stream, StreamCode::Failed, "%s", GS_ErrnoText()); }

  FILE* file_;
};

}  // namespace

RcPtr<ByteStream> streamFromFILE(FILE* file, StreamMode mode) {
  RcPtr<ByteStream> stream = makeStream<BorrowedFile>(accessFor(mode), file);
  if (!file || (!stream->readable && !stream->writable)) streamSetCode(*stream, StreamCode::InvalidArgument);
  return stream;
}

RcPtr<ByteStream> streamFromFileName(const char* path, const char* mode) {
  const FileRequest request(path, mode, "rwa");
  RcPtr<ByteStream> stream = makeStream<NamedFile>(request.access, request);
  streamSetCode(*stream, request.code);
  return stream;
}

}  // namespace vrn
