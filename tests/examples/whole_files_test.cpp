// The programs write a file whole or not at all: one that is stopped midway leaves the file that was there as it was.
// A small limit on the size of a file stops them here, as a full disk would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "phones/phone_net.h"
#include "replaced_file/replaced_file.h"
#include "support/paths.h"
#include "train_phone_net/held_out.h"

namespace vrn::test {
namespace {

using testing::HasSubstr;

constexpr size_t kLimitBlocks = 16;  // Of 512 bytes, as the shell counts them.
constexpr rlim_t kLimitBytes = kLimitBlocks * 512;

// What a shell runs under the limit. An ignored SIGXFSZ makes the write that crosses it fail, as a full disk does.
std::string cutOff(const std::string& command) {
  return "trap '' XFSZ; ulimit -f " + std::to_string(kLimitBlocks) + "; " + command;
}

// Runs `write` in a child under the limit, and answers whether it succeeded there.
bool succeedsUnderTheLimit(const std::function<void()>& write) {
  const pid_t child = fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{kLimitBytes, kLimitBytes};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      write();
    } catch (...) {
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> filesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// Many arcs, and so more text than the limit allows.
std::string chainText(int arcs) {
  std::string text;
  for (int i = 0; i < arcs; ++i) text += std::to_string(i) + " " + std::to_string(i + 1) + " a b 0.5\n";
  return text + std::to_string(arcs) + "\n";
}

class WholeFiles : public testing::Test {
 protected:
  CommandResult run(const std::string& command) const {
    return runCommand("cd " + dir.path() + "; PATH=" + buildPath("bin") + ":$PATH\n" + command);
  }

  TempDir dir;
};

TEST_F(WholeFiles, AProgramStoppedMidwayLeavesTheOldFileAsItWas) {
  writeFile(dir / "small.att", chainText(3));
  writeFile(dir / "big.att", chainText(3000));
  writeFile(dir / "few.txt", "hello\n");
  writeFile(dir / "many.txt", "go forward ten meters\n");
  const struct {
    std::string file, good, stopped;
  } cases[] = {
      {"s.task", "make-spotter -o s.task hello", "make-spotter -o s.task 'go forward' 'ten meters'"},
      {"r.task", "make-recogniser -o r.task -w few.txt", "make-recogniser -o r.task -w many.txt"},
      {"t.att", "zarn-tool copy small.att t.att", "zarn-tool copy big.att t.att"},
      {"t.fst", "zarn-tool copy small.att t.fst", "zarn-tool copy big.att t.fst"},
      {"t.dot", "zarn-tool reverse small.att t.dot", "zarn-tool reverse big.att t.dot"},
  };
  const std::vector<std::string> inputs = filesIn(dir.path());
  for (const auto& [file, good, stopped] : cases) {
    const CommandResult made = run(good);
    ASSERT_EQ(made.exitCode, 0) << good << "\n" << made.err;
    const std::string before = readFile(dir / file);
    const CommandResult cut = run(cutOff(stopped));
    EXPECT_NE(cut.exitCode, 0) << stopped;
    EXPECT_TRUE(readFile(dir / file) == before) << stopped;
    std::filesystem::remove(dir / file);
    EXPECT_EQ(filesIn(dir.path()), inputs) << stopped << ": what it left beside";
  }
}

TEST_F(WholeFiles, ThePhoneNetAndTheHeldOutSpeechAreWrittenWholeOrNotAtAll) {
  const examples::PhoneNet net = examples::PhoneNet::load(sourcePath("examples/english.net"));
  const std::string small(100, 'x');
  writeFile(dir / "trained.net", small);
  EXPECT_FALSE(succeedsUnderTheLimit([&] { net.save(dir / "trained.net"); }));
  EXPECT_TRUE(readFile(dir / "trained.net") == small);

  static constexpr examples::Voice kVoice{examples::Synthesiser::Flite, "kal", {1, 1}, {1, 1}};
  const examples::Corpus corpus = {{&kVoice, std::vector<int16_t>(8000, 7), {}, "Go forward."},
                                   {&kVoice, std::vector<int16_t>(8000, -7), {}, "Ten meters!"}};
  writeFile(dir / examples::kHeldOutAudio, "old audio");
  writeFile(dir / examples::kHeldOutPrompts, "old prompts");
  EXPECT_FALSE(succeedsUnderTheLimit([&] { examples::writeHeldOutFiles(dir.path(), corpus); }));
  EXPECT_EQ(readFile(dir / examples::kHeldOutAudio), "old audio");
  EXPECT_EQ(readFile(dir / examples::kHeldOutPrompts), "old prompts");
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"audio.raw", "prompts.tsv", "trained.net"}));

  // Without the limit, both are replaced.
  net.save(dir / "trained.net");
  EXPECT_NO_THROW(examples::PhoneNet::load(dir / "trained.net"));
  EXPECT_EQ(examples::writeHeldOutFiles(dir.path(), corpus), 2 * (8000 + 8000));
  EXPECT_EQ(readFile(dir / examples::kHeldOutPrompts), "1.000\t go forward \tkal\n2.000\t ten meters \tkal\n");
  EXPECT_EQ(readFile(dir / examples::kHeldOutAudio).size(), 2 * 2 * (8000 + 8000));
}

// The file takes the target's name only at the commit; a symbolic link stays one, and what is not a regular file is
// written where it stands.
TEST_F(WholeFiles, AReplacedFileTakesItsNameOnlyWhenCommitted) {
  const std::string target = dir / "a.txt";
  writeFile(target, "old");
  chmod(target.c_str(), 0640);
  std::filesystem::create_symlink("a.txt", dir / "link.txt");
  {
    ReplacedFile file(dir / "link.txt");
    EXPECT_NE(file.path(), target);
    EXPECT_EQ(std::filesystem::path(file.path()).parent_path(), dir.path());
    EXPECT_TRUE(file.path().ends_with(".a.txt")) << file.path();
    writeFile(file.path(), "new");
    EXPECT_EQ(readFile(target), "old");
    file.commit();
  }
  EXPECT_EQ(readFile(target), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
  // A link to a file that is not there yet leads the write to it, as writing at the link's name would.
  std::filesystem::create_symlink("later.txt", dir / "ahead.txt");
  replaceFile(dir / "ahead.txt", "first");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "ahead.txt"));
  EXPECT_EQ(readFile(dir / "later.txt"), "first");
  std::filesystem::remove(dir / "ahead.txt");
  std::filesystem::remove(dir / "later.txt");
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640U);

  {
    ReplacedFile file(target);
    writeFile(file.path(), "abandoned");
  }
  EXPECT_EQ(readFile(target), "new");
  EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"a.txt", "link.txt"}));

  ReplacedFile device("/dev/null");
  EXPECT_EQ(device.path(), "/dev/null");
  EXPECT_NO_THROW(device.commit());
  try {
    ReplacedFile missing(dir / "missing/b.txt");
    ADD_FAILURE() << "made a file in a missing folder";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("Cannot write \"" + dir / "missing/b.txt" + "\": No such file"));
  }
}

}  // namespace
}  // namespace vrn::test
