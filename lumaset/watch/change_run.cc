#include "lumaset/watch/change_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace lumaset {

namespace {

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

// Copies what a pipe holds; false at its end.
bool copy_pipe(int from, TimestampedLines& to) {
  char buffer[16384];
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0) {
      to.write(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
  return true;
}

}  // namespace

int run_change(const std::string& program, const std::optional<std::string>& default_profile, TimestampedLines& out,
               TimestampedLines& err, std::chrono::seconds deadline) {
  std::vector<std::string> args{"lumaset", "--change"};
  if (default_profile) {
    args.push_back("--default");
    args.push_back(*default_profile);
  }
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
    signal(SIGPIPE, SIG_DFL);
    execv(program.c_str(), arg_ptrs.data());
    const std::string failure = "Failed to start " + program + ": " + std::strerror(errno) + "\n";
    ssize_t ignored = write(2, failure.data(), failure.size());
    (void)ignored;
    _exit(127);
  }
  const int fork_errno = errno;
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pid < 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    errno = fork_errno;
    throw std::runtime_error(errno_text("fork"));
  }
  fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
  fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);

  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  TimestampedLines* targets[2] = {&out, &err};
  auto copy_ready = [&] {
    for (int i = 0; i < 2; ++i)
      if (fds[i].fd >= 0 && !copy_pipe(fds[i].fd, *targets[i])) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
  };
  const auto end = std::chrono::steady_clock::now() + deadline;
  int status = 0;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      err.line("lumaset --change did not end within " + std::to_string(deadline.count()) + " seconds and was stopped");
      break;
    }
    // The pipes tell when there is output; the run's end is looked at often.
    poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 20)));
    copy_ready();
  }
  copy_ready();
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  out.finish();
  err.finish();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace lumaset
