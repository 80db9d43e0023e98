// lumaset-watch on a real X server (Xorg with the dummy driver): a change of
// the connected outputs loads once after the settle time, a burst of events
// once, a layout change alone never; --once ends after one change; the
// server's end ends the watcher with status 0; the batch dispatch leaves a
// watched display alone until the watcher is gone, even killed by SIGKILL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "lumaset/batch.h"
#include "lumaset/watch_lock.h"
#include "platform/environment_variables.h"
#include "tests/lumaset/cli_harness.h"
#include "tests/lumaset/randr_property.h"
#include "tests/support/proc_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xorg_server.h"

namespace lumaset_test {
namespace {

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::WriteFile;
using testing_support::XorgServer;

std::string WatchProgram() { return std::string(RELAYMON_BIN_DIR) + "/lumaset-watch"; }

// A running lumaset-watch: its standard output read line by line as it
// comes, its standard error collected in a file.
class WatchProcess {
 public:
  WatchProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               const std::string& err_file) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv{WatchProgram()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> entries = platform::EnvironmentEntries(env);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      std::vector<char*> a, e;
      for (auto& s : argv) a.push_back(s.data());
      a.push_back(nullptr);
      for (auto& s : entries) e.push_back(s.data());
      e.push_back(nullptr);
      execve(argv[0].c_str(), a.data(), e.data());
      _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
  }
  ~WatchProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // Reads until a line holds `text`; false when the output ends or the time
  // allowed passes first.
  bool WaitForLine(const std::string& text, std::chrono::seconds allowed = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    for (;;) {
      for (size_t start = 0, nl; (nl = out_text_.find('\n', start)) != std::string::npos; start = nl + 1)
        if (out_text_.substr(start, nl - start).find(text) != std::string::npos && start >= seen_) {
          seen_ = nl + 1;
          return true;
        }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      const ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return false;
      out_text_.append(buf, static_cast<size_t>(n));
    }
  }

  // Waits for the watcher to end (bounded); its exit status, -1 for a
  // signal or no end in time.
  int Wait(std::chrono::seconds allowed = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        char buf[4096];
        for (ssize_t n; (n = read(out_, buf, sizeof buf)) > 0;) out_text_.append(buf, static_cast<size_t>(n));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_text_; }

  // How many lines of the output so far hold `text`.
  size_t Count(const std::string& text) const {
    size_t count = 0;
    for (size_t at = out_text_.find(text); at != std::string::npos; at = out_text_.find(text, at + 1)) ++count;
    return count;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string out_text_;
  size_t seen_ = 0;
};

// One X server with DUMMY0 connected, a lumaset world pointed at it with a
// runtime folder, and a "predetect" hook that records every run of the
// change path.
class E2EWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::XorgAvailable()) GTEST_SKIP() << "Xorg with the dummy driver is not installed";
    server_ = std::make_unique<XorgServer>();
    world_.env["DISPLAY"] = server_->display();
    world_.env["XDG_RUNTIME_DIR"] = world_.Sub("run");
    mkdir(world_.Sub("run").c_str(), 0700);
    WriteFile(world_.UserFolder() + "/predetect", "#!/bin/sh\necho run >> '" + Runs() + "'\n", 0755);
  }

  std::unique_ptr<WatchProcess> Watch(const std::vector<std::string>& args) {
    auto watch = std::make_unique<WatchProcess>(args, world_.env, world_.Sub("watch.err"));
    EXPECT_TRUE(watch->WaitForLine("Watching display " + server_->display())) << Err();
    return watch;
  }

  std::string Runs() const { return world_.Sub("change-runs"); }
  size_t RunCount() const { return ReadLines(Runs()).size(); }
  std::string Err() const { return ReadFile(world_.Sub("watch.err")); }

  std::unique_ptr<XorgServer> server_;
  LumasetWorld world_;
};

TEST_F(E2EWatch, ConnectedMonitorLoadsOnceAndTheLoadsOwnEventsLoadNothing) {
  // The settle time spans both xrandr runs of the connection even on a busy machine.
  auto watch = Watch({"--default", "vertical", "--settle", "1000"});
  server_->ConnectRightOf(1, "1920x1080");

  ASSERT_TRUE(watch->WaitForLine("Connected outputs changed: DUMMY0, DUMMY1; running lumaset --change")) << Err();
  // The default profile was applied: the new monitor stands below the first.
  const std::regex below("DUMMY1 connected [0-9]+x[0-9]+\\+0\\+1536");
  bool applied = false;
  for (int i = 0; i < 300 && !applied; ++i) {
    applied = std::regex_search(server_->Xrandr({"-q"}).output, below);
    if (!applied) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(applied) << server_->Xrandr({"-q"}).output << watch->out() << Err();

  // The apply's own events settle without another load.
  std::this_thread::sleep_for(2500ms);
  server_->Stop();
  EXPECT_EQ(watch->Wait(), 0) << Err();
  EXPECT_EQ(watch->Count("Connected outputs changed"), 1u) << watch->out();
  EXPECT_EQ(RunCount(), 1u);
  EXPECT_NE(watch->out().find("The X server of display " + server_->display() + " has ended"), std::string::npos)
      << watch->out();
  // Every line carries the time.
  for (const auto& line : ReadLines(world_.Sub("watch.err")))
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[0]))) << line;
}

TEST_F(E2EWatch, BurstOfEventsLoadsOnce) {
  auto watch = Watch({"--settle", "1000"});
  server_->ConnectRightOf(1, "1920x1080");
  SetOutputProperty(server_->display(), "DUMMY1", "EDID", TestEdid(1), 20);

  ASSERT_TRUE(watch->WaitForLine("Connected outputs changed: DUMMY0, DUMMY1")) << Err();
  std::this_thread::sleep_for(2500ms);
  EXPECT_TRUE(watch->Running());
  EXPECT_EQ(watch->Count("Connected outputs changed"), 1u) << watch->out();
  EXPECT_EQ(RunCount(), 1u);
}

TEST_F(E2EWatch, LayoutChangeAloneLoadsNothingAndOnceEndsAfterTheNextMonitorChange) {
  server_->ConnectRightOf(1, "1920x1080");
  auto watch = Watch({"--once", "--settle", "100"});
  ASSERT_EQ(server_->Xrandr({"--output", "DUMMY1", "--below", "DUMMY0"}).status, 0);
  ASSERT_EQ(server_->Xrandr({"--output", "DUMMY0", "--mode", "1024x768"}).status, 0);
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(watch->Running()) << watch->out() << Err();
  EXPECT_EQ(RunCount(), 0u);

  // Another monitor on DUMMY1: its EDID changes, the connected set with it.
  SetOutputProperty(server_->display(), "DUMMY1", "EDID", TestEdid(2));
  EXPECT_EQ(watch->Wait(), 0) << watch->out() << Err();
  EXPECT_EQ(watch->Count("Connected outputs changed: DUMMY0, DUMMY1"), 1u) << watch->out();
  EXPECT_EQ(RunCount(), 1u);
}

TEST_F(E2EWatch, SecondWatcherOfADisplayIsRefused) {
  auto first = Watch({});
  RunResult second = RunProgram(WatchProgram(), {}, world_.env);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find("Display " + server_->display() + " is watched by another lumaset-watch already"),
            std::string::npos)
      << second.err;
  EXPECT_TRUE(first->Running());
}

// The batch dispatch as root, over a recorded process table whose one
// session points at the watched display.
TEST_F(E2EWatch, BatchLeavesAWatchedDisplayAloneAndServesItAgainAfterTheWatcherWasKilled) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  constexpr uid_t USER = 1001;
  testing_support::ProcTree proc;
  proc.OwnedFile("300", "environ",
                 std::string("DISPLAY=") + server_->display() + ".0" + '\0' + "XAUTHORITY=/x" + '\0' +
                     "XDG_RUNTIME_DIR=" + world_.Sub("run") + '\0',
                 USER);
  auto dispatch = [&] {
    std::vector<std::string> served;
    lumaset::BatchFacilities f = lumaset::real_batch_facilities({"lumaset", "--change"});
    f.lookup_user = [](uid_t uid) { return std::optional<lumaset::UserEntry>({"user", uid, uid, "/"}); };
    f.launch = [&](const lumaset::UserEntry&, const lumaset::SessionEnvironment& env) {
      served.push_back(env.at("DISPLAY"));
    };
    testing::internal::CaptureStdout();
    lumaset::dispatch_sessions(proc.path(), getpid(), f);
    return std::make_pair(served, testing::internal::GetCapturedStdout());
  };

  auto watch = Watch({});
  // The watcher runs as root here; in a session the lock file is the user's.
  const std::string lock = lumaset::watch_lock_path(world_.Sub("run"), server_->display());
  ASSERT_EQ(chown(lock.c_str(), USER, USER), 0) << lock;

  auto [served, out] = dispatch();
  EXPECT_TRUE(served.empty());
  EXPECT_EQ(out, "Display " + server_->display() + " is served by lumaset-watch; left alone\n");

  kill(watch->pid(), SIGKILL);
  EXPECT_EQ(watch->Wait(), -1);
  std::tie(served, out) = dispatch();
  EXPECT_EQ(served, std::vector<std::string>{server_->display()});
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace lumaset_test
