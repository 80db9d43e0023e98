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
#include "platform/account_child.h"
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

// In the child: a failed exec ends it quietly with status 1, any earlier
// step like an unexpected failure of a run.
void child_step_failed(const char* what) {
  if (std::strncmp(what, "execve:", 7) == 0) _exit(1);
  child_failure(what);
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

  std::vector<std::string> args{program};
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
  std::vector<std::string> env_entries;
  for (const auto& [name, value] : env) env_entries.push_back(name + "=" + value);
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

  const platform::Account account{user.name, static_cast<unsigned>(user.uid), static_cast<unsigned>(user.gid),
                                  user.home, ""};
  const pid_t pid = static_cast<pid_t>(
      platform::SpawnAsAccount(program, args, account, env_entries, out_pipe[1], err_pipe[1], child_step_failed));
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
