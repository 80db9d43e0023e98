/*
 * Forks a child that execs `program` with its output and error on two pipes, then blocks in
 * copy_child_output, which passes what it reads to `out` and `err`. The wait status that comes
 * back is turned into one number in the manner of a shell. A failed pipe or fork throws; a failed
 * exec shows as a line on the error stream and status 127.
 */
#include "lumaset/watch/change_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "lumaset/child_output.h"

namespace lumaset {

namespace {

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

}  // namespace

int run_change(const std::string& program, const std::optional<std::string>& default_profile, TimestampedLines& out,
               TimestampedLines& err, std::chrono::seconds deadline) {
  std::vector<std::string> args{"lumaset", "--change"};
  if (default_profile) {
    args.push_back("--default");
    args.push_back(*default_profile);
  }
  // Taken only when `args` is complete: a later push_back could move the strings and leave these
  // pointers dangling.
  std::vector<char*> arg_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error(errno_text("pipe"));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    const std::string reason = errno_text("pipe");
    close(out_pipe[0]);
    close(out_pipe[1]);
    throw std::runtime_error(reason);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);  // its hooks go with it at the deadline
    const int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // An ignored signal stays ignored across exec, and the watcher ignores SIGPIPE.
    signal(SIGPIPE, SIG_DFL);
    execv(program.c_str(), arg_ptrs.data());
    const std::string failure = "Failed to start " + program + ": " + std::strerror(errno) + "\n";
    ssize_t ignored = write(2, failure.data(), failure.size());
    (void)ignored;
    _exit(127);
  }
  const int fork_errno = errno;
  // With a write end still open here, the pipes would never reach end of file.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    errno = fork_errno;
    throw std::runtime_error(errno_text("fork"));
  }
  const ChildEnd end = copy_child_output(
      pid, out_pipe[0], err_pipe[0], deadline, [&out](std::string_view data) { out.write(data); },
      [&err](std::string_view data) { err.write(data); });
  if (end.timed_out)
    err.line("lumaset --change did not end within " + std::to_string(deadline.count()) + " seconds and was stopped");
  out.finish();
  err.finish();
  // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
  if (WIFEXITED(end.status)) return WEXITSTATUS(end.status);
  if (WIFSIGNALED(end.status)) return 128 + WTERMSIG(end.status);
  return 1;
}

}  // namespace lumaset
