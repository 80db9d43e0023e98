// The environment file of one process, opened once: which entries of a
// process folder count, and that the owner and the content read concern the
// folder that was opened even when its name is given to another folder.
#include "lumaset/process_environ.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/proc_tree.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::ProcTree;
using testing_support::WriteFile;

std::string At(const ProcTree& proc, const std::string& entry) { return proc.path() + "/" + entry; }

class ProcessEnvironTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  }

  std::string Folder(const std::string& entry) const { return proc_.path() + "/" + entry; }

  // What open() and read() give for `entry`: the owner and the content.
  std::optional<std::pair<uid_t, std::string>> Examine(const std::string& entry) const {
    auto opened = ProcessEnviron::open(Folder(entry));
    if (!opened) return std::nullopt;
    auto bytes = opened->read();
    if (!bytes) return std::nullopt;
    return std::make_pair(opened->owner(), *bytes);
  }

  ProcTree proc_;
};

TEST_F(ProcessEnvironTest, TakesTheRegularEnvironFileOfAProcessFolder) {
  struct Case {
    const char* name;
    std::function<void(ProcTree&)> setup;
    std::optional<std::pair<uid_t, std::string>> expected;
  };
  const std::vector<Case> cases = {
      {"process folder", [](ProcTree& t) { t.OwnedFile("1", "environ", "DISPLAY=:0\0"s, 1001); },
       std::make_pair(uid_t{1001}, "DISPLAY=:0\0"s)},
      {"link to a process folder",
       [](ProcTree& t) {
         t.OwnedFile("real", "environ", "A=1\0"s, 1002);
         fs::create_directory_symlink(At(t, "real"), At(t, "1"));
       },
       std::make_pair(uid_t{1002}, "A=1\0"s)},
      {"empty environ", [](ProcTree& t) { t.OwnedFile("1", "environ", "", 1003); }, std::make_pair(uid_t{1003}, ""s)},
      {"not a folder", [](ProcTree& t) { WriteFile(At(t, "1"), "DISPLAY=:0"); }, std::nullopt},
      {"folder without environ", [](ProcTree& t) { fs::create_directories(At(t, "1")); }, std::nullopt},
      {"environ is a folder", [](ProcTree& t) { fs::create_directories(At(t, "1/environ")); }, std::nullopt},
      {"environ is a link to another user's file",
       [](ProcTree& t) {
         t.OwnedFile("other", "environ", "DISPLAY=:0\0"s, 1004);
         fs::create_directories(At(t, "1"));
         fs::create_symlink(At(t, "other/environ"), At(t, "1/environ"));
       },
       std::nullopt},
      // Opening a FIFO for reading would wait for a writer.
      {"environ is a FIFO",
       [](ProcTree& t) {
         fs::create_directories(At(t, "1"));
         ASSERT_EQ(mkfifo(At(t, "1/environ").c_str(), 0644), 0);
       },
       std::nullopt},
      {"missing folder", [](ProcTree&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proc_.Clear();
    c.setup(proc_);
    EXPECT_EQ(Examine("1"), c.expected);
  }
}

// A process ends and its number goes to another user's process: the folder
// under that name is another one. Whenever that happens after the opening,
// the owner and the content still come from the folder that was opened.
TEST_F(ProcessEnvironTest, OwnerAndContentComeFromTheFolderOpened) {
  proc_.OwnedFile("100", "environ", "DISPLAY=:0\0WHO=first\0"s, 1001);
  proc_.OwnedFile("next", "environ", "DISPLAY=:0\0WHO=second\0"s, 1002);
  auto opened = ProcessEnviron::open(Folder("100"));
  ASSERT_TRUE(opened);
  ASSERT_EQ(std::rename(Folder("100").c_str(), Folder("ended").c_str()), 0);
  ASSERT_EQ(std::rename(Folder("next").c_str(), Folder("100").c_str()), 0);
  fs::remove_all(Folder("ended"));
  EXPECT_EQ(opened->owner(), 1001u);
  EXPECT_EQ(opened->read(), "DISPLAY=:0\0WHO=first\0"s);
}

// The kernel's own process folder: the environment of a process that has
// ended is not read again from whatever holds its number now.
TEST_F(ProcessEnvironTest, ProcessThatEndedAfterTheOpeningReadsNothing) {
  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    char name[] = "sleep", seconds[] = "120", who[] = "WHO=child";
    char* argv[] = {name, seconds, nullptr};
    char* envp[] = {who, nullptr};
    close(ready[0]);
    execve("/bin/sleep", argv, envp);
    _exit(127);
  }
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 0) << "the exec closes the pipe";
  close(ready[0]);
  auto opened = ProcessEnviron::open("/proc/" + std::to_string(child));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->read(), "WHO=child\0"s);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  const auto after = opened->read();
  EXPECT_TRUE(!after || after->empty()) << *after;
}

}  // namespace
}  // namespace lumaset
