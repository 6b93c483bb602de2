// The bytes of an input as a file that a reader opens by name. It lives in memory and is gone when closed.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <string_view>

#include "core/base/format.h"
#include "targets.h"

namespace vrn::fuzz {

class BytesFile {
 public:
  explicit BytesFile(std::string_view bytes) : file_(memfd_create("input", 0)) {
    expect(file_ >= 0 && write(file_, bytes.data(), bytes.size()) == std::ssize(bytes));
    path_ = format("/proc/self/fd/%i", file_);
  }
  ~BytesFile() { close(file_); }
  BytesFile(const BytesFile&) = delete;
  BytesFile& operator=(const BytesFile&) = delete;

  const char* path() const { return path_.c_str(); }

 private:
  int file_;
  String path_;
};

}  // namespace vrn::fuzz
