#include "lumaset/child_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace lumaset {

namespace {

// Hands on what one pipe holds; false at its end.
bool copy_pipe(int from, const OutputSink& to) {
  char buffer[65536];
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = read(from, buffer, sizeof buffer);
    if (n > 0) {
      to(std::string_view(buffer, static_cast<size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
  return true;  // more to come: the caller looks at the clock first
}

}  // namespace

ChildEnd copy_child_output(pid_t pid, int out_fd, int err_fd, std::chrono::milliseconds timeout,
                           const OutputSink& out, const OutputSink& err) {
  fcntl(out_fd, F_SETFL, O_NONBLOCK);
  fcntl(err_fd, F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  const OutputSink* sinks[2] = {&out, &err};
  auto copy_ready = [&] {
    for (int i = 0; i < 2; ++i)
      if (fds[i].fd >= 0 && !copy_pipe(fds[i].fd, *sinks[i])) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
  };
  ChildEnd end;
  for (;;) {
    const pid_t ended = waitpid(pid, &end.status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      end.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      while (waitpid(pid, &end.status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    // The pipes tell when there is output; the child's end is looked at often.
    poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 20)));
    copy_ready();
  }
  copy_ready();  // what the child wrote before it ended
  for (auto& p : fds)
    if (p.fd >= 0) close(p.fd);
  if (end.timed_out) kill(-pid, SIGKILL);  // what its hooks started meanwhile
  return end;
}

}  // namespace lumaset
