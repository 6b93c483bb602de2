/*
 * Opens the file and asks about the open descriptor, so a directory or an unreadable file gives 0,
 * like an empty one.
 */
#include "core/util/file_size.h"

#include <sys/stat.h>

#include <cstdio>

namespace vrn {

uint64_t zarn_file_size(const char* path) {
  std::FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return 0;
  struct stat status {};
  const bool hasSize = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  std::fclose(file);
  return hasSize ? static_cast<uint64_t>(status.st_size) : 0;
}

}  // namespace vrn
