// A file that a stream opens by its path. Every failure is left in that stream, as a code and a text with the path.
#pragma once

#include <cstdio>
#include <span>

#include "core/stream/stream_kind.h"

namespace vrn {

// Reads what the file has of `bytes`; a single byte, as text readers ask for, without fread's overhead.
size_t fileRead(std::FILE* file, std::span<std::byte> bytes);

// A path and a mode text as a caller gave them.
struct FileRequest {
  // `letters` are the modes that the kind of stream allows.
  FileRequest(const char* path, const char* mode, std::string_view letters);

  const char* path;
  char letter = '\0';
  StreamAccess access;  // None for a bad mode.
  StreamCode code = StreamCode::Ok;
};

class NamedFile {
 public:
  static constexpr const char* kName = "file name";

  explicit NamedFile(const FileRequest& request);
  ~NamedFile();
  NamedFile(const NamedFile&) = delete;
  NamedFile& operator=(const NamedFile&) = delete;

  StreamCode open(ByteStream& stream);
  StreamCode close(ByteStream& stream);  // The stream is closed afterwards even if this fails.
  size_t read(ByteStream& stream, std::span<std::byte> bytes);
  size_t write(ByteStream& stream, std::span<const std::byte> bytes);

  // True once all of `bytes` has been handed to the system.
  bool writeAt(ByteStream& stream, uint64_t offset, std::span<const std::byte> bytes);

  // Closes the file without a word, after an open that cannot go on.
  void abandon();

 private:
  StreamCode fail(ByteStream& stream, const char* operation, StreamCode code = StreamCode::Failed) const;

  FILE* file_ = nullptr;
  String path_;
  bool hasPath_;
  char letter_;
};

}  // namespace vrn
