/*
 * Connects a child through a socket for its input and a pipe for its output, and later ends or
 * reaps it. The caller owns both descriptors of the returned UserChild: neither KillAndReap nor
 * ReapIfEnded closes them.
 */
#include "platform/user_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/account_child.h"

namespace platform {

UserChild StartAsUser(const std::string& program, const std::vector<std::string>& argv, const Account& account,
                      const std::vector<std::string>& env, bool switch_user) {
  // Standard input is a socket: a write to a child that has ended fails
  // instead of raising SIGPIPE in the caller.
  int in[2], out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    const int saved = errno;
    close(in[0]);
    close(in[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(saved));
  }
  const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = null_fd < 0 ? -1
                                : static_cast<pid_t>(SpawnAsAccount(program, argv, account, env, out[1], null_fd,
                                                                    nullptr, in[0], switch_user));
  // Saved before the closes below, which may change errno; it is open's error when /dev/null could
  // not be opened.
  const int spawn_errno = errno;
  if (null_fd >= 0) close(null_fd);
  close(in[0]);
  // While our copy of the write end stayed open, reading out[0] would not reach end of file after
  // the child ends.
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(spawn_errno));
  }
  return {pid, in[1], out[0]};
}

void KillAndReap(const UserChild& child) {
  // A pid of -1 must not get through: kill(-1) signals every process we may signal.
  if (child.pid <= 0) return;
  kill(-child.pid, SIGKILL);  // the child leads its own process group
  kill(child.pid, SIGKILL);
  while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool ReapIfEnded(const UserChild& child) {
  for (;;) {
    const pid_t r = waitpid(child.pid, nullptr, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    // ECHILD means there is no such child left to wait for, so it counts as ended; 0 means it
    // still runs.
    return r == child.pid || (r < 0 && errno == ECHILD);
  }
}

}  // namespace platform
