// Where tests find the source tree and built programs, and where they may write.
#pragma once

#include <string>

namespace vrn::test {

std::string sourcePath(const std::string& relative);
std::string buildPath(const std::string& relative);  // Programs are below "bin/".

// A new directory that goes, with all that is in it, at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

struct CommandResult {
  int exitCode;  // 128 plus the number of a signal that ended it.
  std::string out;
  std::string err;
};

// Runs a shell command, with no input unless it arranges its own.
CommandResult runCommand(const std::string& command);

}  // namespace vrn::test
