#include "lumaset/batch_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include "lumaset/abnormal_end.h"
#include "lumaset/child_output.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/terminal_text_filter.h"
#include "platform/version.h"

namespace lumaset {

namespace {

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// In the child: a failure before the program could be executed ends it like
// an unexpected failure of a run.
[[noreturn]] void child_failure(const std::string& what) {
  std::string line = "Unhandled exception (" + what +
                     "). Please report this as a bug at " LUMASET_ISSUE_TRACKER ".\n";
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
  end_abnormally();
}

std::vector<gid_t> groups_of(const UserEntry& user) {
  std::vector<gid_t> groups(64);
  int ngroups = static_cast<int>(groups.size());
  if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &ngroups) < 0) {
    groups.resize(static_cast<size_t>(ngroups));
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &ngroups) < 0) ngroups = 0;
  }
  groups.resize(static_cast<size_t>(ngroups));
  return groups;
}

// Closes every descriptor from `first` on.
void close_from(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = first; fd < limit; ++fd) close(fd);
}

// In the child, still as root: detach from the caller's session, terminal,
// descriptors and signal state.
void detach(int out_fd, int err_fd) {
  if (setsid() < 0) child_failure(errno_text("setsid"));
  const int null_fd = open("/dev/null", O_RDONLY);
  if (null_fd < 0) child_failure(errno_text("open /dev/null"));
  if (dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) child_failure(errno_text("dup2"));
  close_from(3);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);  // KILL and STOP refuse
}

// A sink writing to `to`, through a TerminalTextFilter when `to` is a
// terminal: the child runs another user's programs (hooks, profile names),
// whose output must not take over root's terminal.
OutputSink descriptor_sink(int to) {
  std::shared_ptr<TerminalTextFilter> filter;
  if (isatty(to) == 1) filter = std::make_shared<TerminalTextFilter>();
  return [to, filter](std::string_view data) {
    std::string filtered;
    if (filter) data = filtered = filter->filter(data);
    for (size_t done = 0; done < data.size();) {
      const ssize_t w = write(to, data.data() + done, data.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;  // our own output is gone: the child's is dropped
      done += static_cast<size_t>(w);
    }
  };
}

}  // namespace

void run_batch_child(const std::string& program, const std::vector<std::string>& argv, const UserEntry& user,
                     const SessionEnvironment& env, std::chrono::seconds timeout) {
  const std::string display = env.count("DISPLAY") ? env.at("DISPLAY") : "";
  // The display text comes from the user's process: the line may not carry
  // control sequences to root's terminal either.
  const std::string running = "Running lumaset as " + user.name + " for display " + display + "\n";
  std::cout << text_for_descriptor(STDOUT_FILENO, running) << std::flush;
  std::fflush(stdout);
  std::fflush(stderr);

  // Everything the child needs is prepared before fork.
  std::vector<std::string> args{program};
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
  std::vector<char*> arg_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  std::vector<std::string> env_entries;
  for (const auto& [name, value] : env) env_entries.push_back(name + "=" + value);
  std::vector<char*> env_ptrs;
  for (auto& e : env_entries) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);
  const std::vector<gid_t> groups = groups_of(user);
  // For the failures below, which reach standard error.
  const std::string reported_display = text_for_descriptor(STDERR_FILENO, display);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0)
    throw LumasetException("Failed to start lumaset for display " + reported_display + ": " + errno_text("pipe"));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    const std::string reason = errno_text("pipe");
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw LumasetException("Failed to start lumaset for display " + reported_display + ": " + reason);
  }

  const pid_t pid = fork();
  if (pid == 0) {
    detach(out_pipe[1], err_pipe[1]);
    if (setgroups(groups.size(), groups.data()) != 0) child_failure(errno_text("setgroups"));
    if (setresgid(user.gid, user.gid, user.gid) != 0) child_failure(errno_text("setresgid"));
    if (setresuid(user.uid, user.uid, user.uid) != 0) child_failure(errno_text("setresuid"));
    if (chdir(user.home.c_str()) != 0) child_failure(errno_text("chdir"));
    execve(program.c_str(), arg_ptrs.data(), env_ptrs.data());
    _exit(1);
  }
  const int fork_errno = errno;
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    errno = fork_errno;
    throw LumasetException("Failed to start lumaset for display " + reported_display + ": " + errno_text("fork"));
  }
  if (copy_child_output(pid, out_pipe[0], err_pipe[0], timeout, descriptor_sink(STDOUT_FILENO),
                        descriptor_sink(STDERR_FILENO))
          .timed_out) {
    const std::string warning = "Warning: lumaset for display " + display + " did not end within " +
                                std::to_string(timeout.count()) + " seconds; its processes were stopped.\n";
    std::cerr << text_for_descriptor(STDERR_FILENO, warning) << std::flush;
  }
}

}  // namespace lumaset
