// The environment file of one process, opened once: which entries of a
// process folder count, and that the owner and the content read concern the
// folder that was opened even when its name is given to another folder.
#include "lumaset/process_environ.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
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
    const ProcessEnviron::Content content = opened->read();
    if (content.outcome != ProcessEnviron::Outcome::kRead) return std::nullopt;
    return std::make_pair(opened->owner(), content.bytes);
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
  EXPECT_EQ(opened->read().bytes, "DISPLAY=:0\0WHO=first\0"s);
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
  EXPECT_EQ(opened->read().bytes, "WHO=child\0"s);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(opened->read().bytes, "");
}

// A read takes a file of up to the limit whole and stops one byte past it:
// the sizes around the limit and around the read buffer's.
TEST_F(ProcessEnvironTest, ReadStopsOneBytePastTheLimit) {
  using Outcome = ProcessEnviron::Outcome;
  struct Case {
    size_t size;
    size_t limit;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {0, 100, Outcome::kRead},
      {100, 100, Outcome::kRead},
      {101, 100, Outcome::kTooLarge},
      {50000, 100, Outcome::kTooLarge},
      {16384, 16384, Outcome::kRead},
      {16385, 16384, Outcome::kTooLarge},
      {16385, 16385, Outcome::kRead},
      {MAX_ENVIRON_BYTES, MAX_ENVIRON_BYTES, Outcome::kRead},
      {MAX_ENVIRON_BYTES + 1, MAX_ENVIRON_BYTES, Outcome::kTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    proc_.Clear();
    std::string environ = "DISPLAY=:0\0"s;
    environ.resize(c.size, 'x');
    proc_.OwnedFile("1", "environ", environ, 1001);
    auto opened = ProcessEnviron::open(Folder("1"));
    ASSERT_TRUE(opened);
    const ProcessEnviron::Content content = opened->read(c.limit);
    EXPECT_EQ(content.outcome, c.outcome);
    EXPECT_EQ(content.bytes, c.outcome == Outcome::kRead ? environ : "");
  }
}

// A process's memory layout as the kernel reports it, for PR_SET_MM_MAP.
std::optional<prctl_mm_map> OwnMemoryMap() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(end_of_name + 2));
  std::vector<unsigned long long> field(3);  // fields 1 and 2 (number, name) are not in the stream
  for (unsigned long long value; field.size() <= 51;) {
    std::string word;
    if (!(fields >> word)) return std::nullopt;
    value = word.find_first_not_of("0123456789") == std::string::npos ? std::stoull(word) : 0;
    field.push_back(value);
  }
  prctl_mm_map map{};
  map.start_code = field[26];
  map.end_code = field[27];
  map.start_stack = field[28];
  map.start_data = field[45];
  map.end_data = field[46];
  map.start_brk = field[47];
  map.brk = reinterpret_cast<uintptr_t>(sbrk(0));
  map.arg_start = field[48];
  map.arg_end = field[49];
  map.env_start = field[50];
  map.env_end = field[51];
  map.exe_fd = static_cast<__u32>(-1);
  return map;
}

// A process of "nobody" whose environment is larger than the limit, made as
// any user can: a large environment handed to execve, or the environment
// moved onto 1 GiB of zero pages with PR_SET_MM_MAP (which needs no
// privilege). Killed and reaped by the destructor.
class NobodyWithLargeEnvironment {
 public:
  enum class Way { kExecve, kZeroPages };

  explicit NobodyWithLargeEnvironment(Way way) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) {
      problem_ = "no user nobody";
      return;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    // Everything the child needs is made before the fork.
    std::vector<std::string> env_storage;
    for (int i = 0; i < 10; ++i) env_storage.push_back("BIG" + std::to_string(i) + "=" + std::string(120 << 10, 'x'));
    env_storage.push_back("DISPLAY=:0");
    std::vector<char*> envp;
    for (auto& e : env_storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    char sleep_name[] = "sleep", seconds[] = "120";
    char* argv[] = {sleep_name, seconds, nullptr};
    std::optional<prctl_mm_map> map;
    if (way == Way::kZeroPages) {
      region_ = mmap(nullptr, kRegion, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      if (region_ == MAP_FAILED) {
        problem_ = std::string("mmap: ") + std::strerror(errno);
        return;
      }
      map = OwnMemoryMap();
      if (!map) {
        problem_ = "/proc/self/stat cannot be read";
        return;
      }
      map->env_start = reinterpret_cast<uintptr_t>(region_);
      map->env_end = map->env_start + kRegion;
    }
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      problem_ = "pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      char status = 'u';
      if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) {
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // as after an exec: the process folder is nobody's
        if (way == Way::kExecve) {
          execve("/bin/sleep", argv, envp.data());
          status = 'e';
        } else if (prctl(PR_SET_MM, PR_SET_MM_MAP, reinterpret_cast<unsigned long>(&*map), sizeof *map, 0) != 0) {
          status = 'p';
        } else {
          status = 'y';
          if (write(ready[1], &status, 1) != 1) _exit(2);
          for (;;) pause();
        }
      }
      ssize_t ignored = write(ready[1], &status, 1);
      (void)ignored;
      _exit(1);
    }
    close(ready[1]);
    char status = 0;
    const ssize_t n = read(ready[0], &status, 1);
    close(ready[0]);
    if (way == Way::kExecve ? n != 0 : status != 'y')
      problem_ = std::string("the child could not ") +
                 (status == 'u' ? "become nobody" : status == 'e' ? "run /bin/sleep" : "move its environment");
    if (region_ != MAP_FAILED) munmap(region_, kRegion);  // the child keeps its copy
    region_ = MAP_FAILED;
  }

  ~NobodyWithLargeEnvironment() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (region_ != MAP_FAILED) munmap(region_, kRegion);
  }

  // Empty when the process runs with its large environment.
  const std::string& problem() const { return problem_; }
  pid_t pid() const { return pid_; }

 private:
  static constexpr size_t kRegion = size_t{1} << 30;
  pid_t pid_ = -1;
  void* region_ = MAP_FAILED;
  std::string problem_;
};

// An unprivileged process can make its environment as large as it likes; a
// read of it stops past the limit instead of holding all of it in memory.
TEST_F(ProcessEnvironTest, EnvironmentOfAnUnprivilegedProcessPastTheLimitIsNotRead) {
  using Way = NobodyWithLargeEnvironment::Way;
  for (const Way way : {Way::kExecve, Way::kZeroPages}) {
    SCOPED_TRACE(way == Way::kExecve ? "execve" : "zero pages");
    NobodyWithLargeEnvironment process(way);
    if (way == Way::kZeroPages && process.problem() == "the child could not move its environment") {
      std::cout << "PR_SET_MM_MAP is not available here; the zero-page environment is not tried\n";
      continue;
    }
    ASSERT_EQ(process.problem(), "");
    auto opened = ProcessEnviron::open("/proc/" + std::to_string(process.pid()));
    ASSERT_TRUE(opened);
    const ProcessEnviron::Content content = opened->read();
    EXPECT_EQ(content.outcome, ProcessEnviron::Outcome::kTooLarge);
    EXPECT_EQ(content.bytes, "");
    if (way == Way::kExecve) {
      // The whole environment, read with a larger limit: the limit is what refuses it.
      const ProcessEnviron::Content whole = opened->read(4 * MAX_ENVIRON_BYTES);
      EXPECT_EQ(whole.outcome, ProcessEnviron::Outcome::kRead);
      EXPECT_GT(whole.bytes.size(), MAX_ENVIRON_BYTES);
      EXPECT_TRUE(whole.bytes.ends_with("DISPLAY=:0\0"s));
    }
  }
}

}  // namespace
}  // namespace lumaset
