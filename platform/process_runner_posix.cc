#include "platform/process_runner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Owns the file actions and attributes of one spawn.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    sigset_t empty, defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attr_, &empty);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void Dup(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  void OpenNull(int target) {
    posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", O_RDWR, 0);
  }

  // Spawns argv; throws ProcessError when the program cannot be started.
  pid_t Spawn(const Argv& argv, const std::vector<std::string>* env) {
    if (argv.empty() || argv[0].empty()) throw ProcessError("cannot run an empty command");
    // Nothing of ours but 0, 1 and 2 reaches the child.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    char** envv = environ;
    if (env != nullptr) {
      for (const auto& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      envv = envp.data();
    }
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0].c_str(), &actions_, &attr_, args.data(), envv);
    if (rc != 0)
      throw ProcessError("cannot run '" + argv[0] + "': " + std::strerror(rc));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw ProcessError(std::string("pipe: ") + std::strerror(errno));
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  void CloseRead() {
    if (read_end >= 0) close(read_end);
    read_end = -1;
  }
  void CloseWrite() {
    if (write_end >= 0) close(write_end);
    write_end = -1;
  }
};

std::string ReadAll(int fd) {
  std::string out;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      break;
    }
  }
  return out;
}

// Runs argv with stdout (and stderr when `with_stderr`) into a pipe; returns
// the text read and the exit status.
CaptureResult CaptureOutput(const Argv& argv, bool with_stderr) {
  Pipe p;
  SpawnSetup setup;
  setup.Dup(p.write_end, 1);
  if (with_stderr) setup.Dup(p.write_end, 2);
  pid_t pid = setup.Spawn(argv, nullptr);
  p.CloseWrite();
  CaptureResult r;
  r.output = ReadAll(p.read_end);
  r.status = WaitForExit(pid);
  return r;
}

}  // namespace

int WaitForExit(std::intptr_t child) {
  auto pid = static_cast<pid_t>(child);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string ProcessRunner::DefaultShell() { return "/bin/sh"; }

namespace {
Argv ShellArgv(const std::string& shell, const std::string& command) { return {shell, "-c", command}; }
}  // namespace

size_t ProcessRunner::ReapStarted() {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::intptr_t> still;
  for (std::intptr_t child : started_) {
    int status;
    pid_t r = waitpid(static_cast<pid_t>(child), &status, WNOHANG);
    if (r == 0) still.push_back(child);
  }
  started_.swap(still);
  return started_.size();
}

void ProcessRunner::Start(const Argv& argv) {
  ReapStarted();
  SpawnSetup setup;
  Remember(setup.Spawn(argv, nullptr));
}

int ProcessRunner::RunAndWait(const Argv& argv, const RunOptions& options) {
  ReapStarted();
  SpawnSetup setup;
  if (options.discard_output) {
    setup.OpenNull(1);
    setup.OpenNull(2);
  }
  pid_t pid = setup.Spawn(argv, options.env ? &*options.env : nullptr);
  return WaitForExit(pid);
}

CaptureResult ProcessRunner::RunAndCapture(const Argv& argv) {
  ReapStarted();
  CaptureResult r = CaptureOutput(argv, true);
  r.output = StripOneNewline(std::move(r.output));
  return r;
}

CaptureResult ProcessRunner::ShellCapture(const std::string& command) {
  return RunAndCapture(ShellArgv(shell_, command));
}

int ProcessRunner::ShellWait(const std::string& command) { return RunAndWait(ShellArgv(shell_, command)); }

void ProcessRunner::ShellStart(const std::string& command) { Start(ShellArgv(shell_, command)); }

std::string ProcessRunner::ShellRead(const std::string& command) {
  ReapStarted();
  return CaptureOutput(ShellArgv(shell_, command), false).output;
}

std::string ProcessRunner::RunPipeline(const std::vector<Argv>& stages) {
  ReapStarted();
  if (stages.empty()) throw ProcessError("empty pipeline");
  std::vector<pid_t> pids;
  int input = -1;  // read end feeding the next stage
  Pipe last;
  try {
    for (size_t i = 0; i < stages.size(); ++i) {
      bool is_last = i + 1 == stages.size();
      Pipe link;
      SpawnSetup setup;
      if (input >= 0) setup.Dup(input, 0);
      setup.Dup(is_last ? last.write_end : link.write_end, 1);
      pids.push_back(setup.Spawn(stages[i], nullptr));
      if (input >= 0) close(input);
      input = -1;
      if (!is_last) {
        input = dup(link.read_end);
        fcntl(input, F_SETFD, FD_CLOEXEC);
      }
    }
  } catch (...) {
    if (input >= 0) close(input);
    last.CloseWrite();
    for (pid_t pid : pids) WaitForExit(pid);
    throw;
  }
  last.CloseWrite();
  std::string out = ReadAll(last.read_end);
  for (pid_t pid : pids) WaitForExit(pid);
  return out;
}

}  // namespace platform
