/*
 * Joins paths to directories fixed at compile time, moves whole files as bytes, and runs shell
 * commands by way of a TempDir. File errors throw, while a command's failure comes back in its
 * exit code.
 */
#include "support/paths.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vrn::test {

std::string sourcePath(const std::string& relative) { return SOURCE_DIR "/" + relative; }

std::string buildPath(const std::string& relative) { return BINARY_DIR "/" + relative; }

TempDir::TempDir() : path_(std::filesystem::temp_directory_path() / "orrivox-XXXXXX") {
  // mkdtemp overwrites the X's in place, so path_ then holds the real name.
  if (!mkdtemp(path_.data())) throw std::runtime_error("cannot make " + path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  if (!(std::ofstream(path, std::ios::binary) << bytes << std::flush)) throw std::runtime_error("cannot write " + path);
}

CommandResult runCommand(const std::string& command) {
  const TempDir dir;
  writeFile(dir / "command", command);
  const std::string line = "sh " + dir / "command" + " </dev/null >" + dir / "out" + " 2>" + dir / "err";
  const int status = std::system(line.c_str());
  // Signal 9 gives 137. Both files are read before `dir` is destroyed.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), readFile(dir / "out"),
          readFile(dir / "err")};
}

}  // namespace vrn::test
