#include "platform/process_runner.h"

#include "platform/account_child.h"
#include "platform/supervision.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <thread>
#include <sys/syscall.h>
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
    posix_spawnattr_setflags(&attr_, flags_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  void Dup(int fd, int target) { posix_spawn_file_actions_adddup2(&actions_, fd, target); }
  // The child joins the process group `group`, or leads a new one when 0.
  void OwnGroup(pid_t group) {
    group_ = group;
    posix_spawnattr_setpgroup(&attr_, group);
    flags_ |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setflags(&attr_, flags_);
  }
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
    // The parent places the child in its group too, as shells do: where
    // posix_spawn returns before the child has run (qemu-user runs it as a
    // plain fork), the group exists all the same when the next stage of a
    // pipeline joins it or a deadline kills it. Once the child has started
    // its program this fails harmlessly (EACCES).
    if (flags_ & POSIX_SPAWN_SETPGROUP) setpgid(pid, group_ == 0 ? pid : group_);
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
  short flags_ = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  pid_t group_ = 0;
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

// Appends `n` bytes of `data` to `out` as far as `keep` bytes fit.
void AppendUpTo(std::string* out, const char* data, size_t n, size_t keep) {
  if (out->size() < keep) out->append(data, std::min(n, keep - out->size()));
}

// Reads what the pipe holds right now, without waiting for more; bounded,
// so that a writer that keeps it filled cannot hold us.
void DrainAvailable(int fd, std::string* out, size_t keep) {
  char buf[8192];
  for (int i = 0; i < 16; ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    AppendUpTo(out, buf, static_cast<size_t>(n), keep);
  }
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Descriptors that become readable when a process ends (pidfd), so that the
// supervision below wakes at the moment of the exit instead of napping and
// looking. Empty when the kernel has none: the supervision naps then.
class ExitWatch {
 public:
  explicit ExitWatch(const std::vector<pid_t>& pids) {
#ifdef SYS_pidfd_open
    for (pid_t pid : pids) {
      const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      if (fd < 0) {
        Close();
        return;
      }
      fds_.push_back(fd);
    }
#else
    (void)pids;
#endif
  }
  ~ExitWatch() { Close(); }
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;

  bool active() const { return !fds_.empty(); }
  int fd(size_t i) const { return fds_[i]; }

 private:
  void Close() {
    for (int fd : fds_) close(fd);
    fds_.clear();
  }
  std::vector<int> fds_;
};

// The processes `pids` (of the process group `group` when it is not 0),
// their output read from `fd` (when >= 0) into `out`.
class WaitedProcesses : public WaitedRun {
 public:
  WaitedProcesses(std::vector<pid_t> pids, pid_t group, int fd, std::string* out,
                  size_t keep = std::string::npos)
      : pids_(std::move(pids)),
        group_(group),
        fd_(fd),
        out_(out),
        keep_(keep),
        statuses_(pids_.size(), -1),
        ended_(pids_.size(), false),
        running_(pids_.size()),
        exits_(pids_) {}

  size_t Running() const override { return running_; }

  void Reap(bool block) override {
    for (size_t i = 0; i < pids_.size(); ++i) {
      if (ended_[i]) continue;
      int status = 0;
      pid_t r;
      do r = waitpid(pids_[i], &status, block ? 0 : WNOHANG);
      while (r < 0 && errno == EINTR);
      if (r == 0) continue;
      ended_[i] = true;
      --running_;
      if (r == pids_[i]) statuses_[i] = StatusOf(status);
    }
  }

  void Kill() override {
    if (group_ > 0) kill(-group_, SIGKILL);
    for (size_t i = 0; i < pids_.size(); ++i)
      if (!ended_[i]) kill(pids_[i], SIGKILL);  // one that left the group too
  }

  bool Wakes(bool) const override { return exits_.active(); }

  bool Wait(bool reading, std::optional<std::chrono::milliseconds> wait, bool* got) override {
    std::vector<pollfd> watched;
    if (reading) watched.push_back({fd_, POLLIN, 0});
    if (exits_.active())
      for (size_t i = 0; i < pids_.size(); ++i)
        if (!ended_[i]) watched.push_back({exits_.fd(i), POLLIN, 0});
    const int r = poll(watched.data(), watched.size(), wait ? static_cast<int>(wait->count()) : -1);
    if (r > 0 && reading && watched.front().revents != 0) {
      char buf[8192];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n > 0) {
        AppendUpTo(out_, buf, static_cast<size_t>(n), keep_);
        *got = true;
      } else if (n == 0 || errno != EINTR) {
        return false;
      }
    }
    return reading;
  }

  void Drain() override { DrainAvailable(fd_, out_, keep_); }

  void Pause(std::chrono::milliseconds wait) override { std::this_thread::sleep_for(wait); }

  // The exit status of the process `i`.
  int Status(size_t i) const { return statuses_[i]; }

 private:
  const std::vector<pid_t> pids_;
  const pid_t group_;
  const int fd_;
  std::string* const out_;
  const size_t keep_;  // the most output kept
  std::vector<int> statuses_;
  std::vector<bool> ended_;
  size_t running_;
  const ExitWatch exits_;
};

}  // namespace

int WaitForExit(std::intptr_t child) {
  auto pid = static_cast<pid_t>(child);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return StatusOf(status);
}

std::string ProcessRunner::DefaultShell() { return "/bin/sh"; }

namespace {

Argv ShellArgv(const std::string& shell, const std::string& command) { return {shell, "-c", command}; }

// Runs argv with stdout (and stderr when `with_stderr`) into a pipe; returns
// the text read and the exit status.
CaptureResult Capture(const Argv& argv, bool with_stderr, const std::optional<std::vector<std::string>>& env,
                      std::optional<std::chrono::milliseconds> limit, const Account* account = nullptr,
                      size_t keep = std::string::npos) {
  Pipe p;
  pid_t pid = -1;
  if (account != nullptr) {
    // The child leads a session, and so a process group, of its own.
    if (argv.empty() || argv[0].empty()) throw ProcessError("cannot run an empty command");
    const std::vector<std::string> no_env;
    pid = static_cast<pid_t>(SpawnAsAccount(argv[0], argv, *account, env ? *env : no_env, p.write_end,
                                            with_stderr ? p.write_end : 2, nullptr));
    if (pid < 0) throw ProcessError("cannot run '" + argv[0] + "' as " + account->name + ": " + std::strerror(errno));
  } else {
    SpawnSetup setup;
    setup.Dup(p.write_end, 1);
    if (with_stderr) setup.Dup(p.write_end, 2);
    if (limit) setup.OwnGroup(0);
    pid = setup.Spawn(argv, env ? &*env : nullptr);
  }
  p.CloseWrite();
  CaptureResult r;
  WaitedProcesses run({pid}, limit || account != nullptr ? pid : 0, p.read_end, &r.output, keep);
  r.timed_out = Supervise(run, true, limit);
  r.status = run.Status(0);
  return r;
}

}  // namespace

size_t ProcessRunner::ReapStarted() {
  MutexLock lock(mu_);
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
  auto env = ChildEnvironment({});
  Remember(setup.Spawn(argv, env ? &*env : nullptr));
}

int ProcessRunner::RunAndWait(const Argv& argv, const RunOptions& options) {
  ReapStarted();
  SpawnSetup setup;
  if (options.discard_output) {
    setup.OpenNull(1);
    setup.OpenNull(2);
  }
  auto limit = Deadline(options);
  if (limit) setup.OwnGroup(0);
  auto env = ChildEnvironment(options);
  pid_t pid = setup.Spawn(argv, env ? &*env : nullptr);
  WaitedProcesses run({pid}, limit ? pid : 0, -1, nullptr);
  Supervise(run, false, limit);
  return run.Status(0);
}

CaptureResult ProcessRunner::RunAndCapture(const Argv& argv, const RunOptions& options) {
  ReapStarted();
  CaptureResult r = Capture(argv, true, ChildEnvironment(options), Deadline(options),
                            options.account ? &*options.account : nullptr,
                            options.output_limit.value_or(std::string::npos));
  r.output = StripOneNewline(std::move(r.output));
  return r;
}

CaptureResult ProcessRunner::ShellCapture(const std::string& command, const RunOptions& options) {
  return RunAndCapture(ShellArgv(shell_, command), options);
}

int ProcessRunner::ShellWait(const std::string& command, const RunOptions& options) {
  return RunAndWait(ShellArgv(shell_, command), options);
}

void ProcessRunner::ShellStart(const std::string& command) { Start(ShellArgv(shell_, command)); }

std::string ProcessRunner::ShellRead(const std::string& command, const RunOptions& options) {
  ReapStarted();
  return Capture(ShellArgv(shell_, command), false, ChildEnvironment(options), Deadline(options)).output;
}

std::string ProcessRunner::RunPipeline(const std::vector<Argv>& stages, const RunOptions& options) {
  ReapStarted();
  if (stages.empty()) throw ProcessError("empty pipeline");
  auto limit = Deadline(options);
  auto env = ChildEnvironment(options);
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
      // Every stage joins the first one's process group.
      if (limit) setup.OwnGroup(pids.empty() ? 0 : pids.front());
      pids.push_back(setup.Spawn(stages[i], env ? &*env : nullptr));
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
    if (limit && !pids.empty()) kill(-pids.front(), SIGKILL);
    for (pid_t pid : pids) WaitForExit(pid);
    throw;
  }
  last.CloseWrite();
  std::string out;
  WaitedProcesses run(pids, limit ? pids.front() : 0, last.read_end, &out);
  Supervise(run, true, limit);
  return out;
}

}  // namespace platform
