// A file that a program writes by name, written beside the one it replaces and moved into its place only once whole.
//
// The program writes to path(), a new file in the target's folder, closes it, and calls commit(), which flushes it to
// the disk and renames it over the target. A run that is stopped, or a disk that fills, therefore leaves the old file
// as it was (and at most a hidden temporary beside it); a failure that the program sees removes the temporary too.
// A target that is something other than a regular file (a device, a pipe, standard output by its name, a folder) is
// written where it stands, as it always was: path() is then the target, and commit() does nothing.
//
// It uses nothing of the library, so that every program can have it, the one that sees only vrn.h too.
#pragma once

#include <string>
#include <string_view>

namespace vrn {

class ReplacedFile {
 public:
  // Makes the temporary. Throws std::runtime_error, whose text names the target and the reason, when it cannot.
  explicit ReplacedFile(const std::string& target);
  // Removes the temporary unless it was committed.
  ~ReplacedFile();
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

  // Where to write.
  const std::string& path() const { return path_; }

  // Puts what path() holds in the target's place; throws std::runtime_error when it cannot, and then the target is
  // as it was and the temporary is gone. Call it once the file is closed.
  void commit();

 private:
  void discard();

  std::string target_;  // The file that is replaced: the one a symbolic link leads to, so that the link stays.
  std::string path_;
  bool pending_ = false;  // A temporary that is not yet in place.
};

// Writes `bytes` as the whole of the file at `target`, or leaves it as it was and throws std::runtime_error.
void replaceFile(const std::string& target, std::string_view bytes);

}  // namespace vrn
