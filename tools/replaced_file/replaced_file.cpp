#include "replaced_file/replaced_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace vrn {
namespace {

[[noreturn]] void cannotWrite(const std::string& target, int error) {
  throw std::runtime_error("Cannot write \"" + target + "\": " + std::generic_category().message(error) + ".");
}

// The file that a write to `target` reaches: where its symbolic links lead, the last of them to a file that may not
// be there yet, as a write would make it.
std::string resolved(const std::string& target) {
  constexpr int kMostLinks = 40;
  std::filesystem::path path = target;
  for (int links = 0; links < kMostLinks; ++links) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) break;
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) break;
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
  return path.string();
}

// A name for the temporary in the target's folder: hidden, and ending as the target does, so that whatever goes by
// the extension of a name reads it as it would the target.
std::string besideName(const std::string& target) {
  static std::atomic<unsigned> made{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t mix = (uint64_t{static_cast<uint32_t>(getpid())} << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^
                 (uint64_t{made.fetch_add(1)} * 0x9E3779B97F4A7C15ULL);
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kLength = 6;
  std::string tag;
  for (int i = 0; i < kLength; ++i, mix /= kLetters.size()) tag += kLetters[mix % kLetters.size()];

  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  return folder + "." + tag + "." + target.substr(slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

ReplacedFile::ReplacedFile(const std::string& target) : target_(resolved(target)), path_(target) {
  struct stat existing {};
  const bool exists = stat(target_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return;  // Written where it stands.

  constexpr int kTries = 100;
  for (int tries = 0; tries < kTries; ++tries) {
    std::string name = besideName(target_);
    // As the target would be made: the umask decides, unless there is an old file whose mode the new one keeps.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) cannotWrite(target, errno);
    path_ = std::move(name);
    pending_ = true;
    const bool kept = !exists || fchmod(fd, existing.st_mode & 07777) == 0;
    const int error = errno;
    close(fd);
    if (!kept) {
      discard();
      cannotWrite(target, error);
    }
    return;
  }
  cannotWrite(target, EEXIST);
}

ReplacedFile::~ReplacedFile() { discard(); }

void ReplacedFile::commit() {
  if (!pending_) return;
  // On the disk before it is in place: a rename that lands before the data would leave an empty file after a crash.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!synced || std::rename(path_.c_str(), target_.c_str()) != 0) {
    const int failure = synced ? errno : error;
    discard();
    cannotWrite(target_, failure);
  }
  pending_ = false;
}

void ReplacedFile::discard() {
  if (std::exchange(pending_, false)) unlink(path_.c_str());
}

void replaceFile(const std::string& target, std::string_view bytes) {
  ReplacedFile file(target);
  std::FILE* out = std::fopen(file.path().c_str(), "wb");
  if (!out) cannotWrite(target, errno);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  const int writeError = errno;
  const bool closed = std::fclose(out) == 0;
  if (!written || !closed) cannotWrite(target, written ? errno : writeError);
  file.commit();
}

}  // namespace vrn
