/*
 * Starts a program with its standard output joined to a pipe, reads until every write end is
 * closed, and only then collects the exit status. Waiting first could hang, since a program that
 * fills the pipe blocks until someone reads.
 */
#include "phones/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <system_error>

namespace vrn::examples {
namespace {

// Answers 0 or an error number.
int spawn(const std::vector<std::string>& command, int output, pid_t& child) {
  // The pointers borrow the words of `command`, which must outlive the call. The list ends with a
  // null pointer, as argv has to.
  std::vector<char*> arguments;
  arguments.reserve(command.size() + 1);
  for (const std::string& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  // Synthesisers remark on every pair of sounds that they lack.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int error = posix_spawnp(&child, arguments.front(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

std::string readToEnd(int file) {
  std::string text;
  std::array<char, BUFSIZ> block{};
  for (ssize_t size = 0; (size = read(file, block.data(), block.size())) > 0;) text.append(block.data(), size);
  return text;
}

}  // namespace

std::string runProgram(const std::vector<std::string>& command) {
  int ends[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile. The copy
  // that dup2 makes as standard output stays open.
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "Cannot make a pipe");
  pid_t child = 0;
  const int error = spawn(command, ends[1], child);
  // The parent's own write end must go before the reading, or the end of file would never come.
  close(ends[1]);
  std::string output = readToEnd(ends[0]);
  close(ends[0]);
  if (error != 0) throw std::system_error(error, std::generic_category(), "Cannot run " + command.front());

  int status = 0;
  if (waitpid(child, &status, 0) != child || status != 0) throw std::runtime_error(command.front() + " failed.");
  return output;
}

}  // namespace vrn::examples
