/*
 * Forks a child that takes the user's ids, binds, listens and then sleeps until the destructor
 * kills it. One byte through a pipe tells the constructor how far the child came: 'u' for ids not
 * taken, 'b' for a failed socket, 'y' for listening.
 */
#include "tests/support/unix_listener.h"

#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

UnixListener::UnixListener(uid_t uid, const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const bool abstract = !name.empty() && name.front() == '@';
  const std::string bytes = abstract ? std::string(1, '\0') + name.substr(1) : name;
  if (bytes.size() >= sizeof address.sun_path) throw std::runtime_error("socket name too long: " + name);
  std::memcpy(address.sun_path, bytes.data(), bytes.size());
  // A path counts its closing NUL, while an abstract name counts its exact bytes, since further
  // NULs would become part of it. On Linux "/tmp/x" gives 2 + 6 + 1 = 9, and "@/tmp/x" gives 2 + 7
  // = 9.
  const socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + bytes.size() + (abstract ? 0 : 1));
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    char status = 'u';
    // Groups go before the user id, which gives up the right to change them. The same number
    // serves as group id.
    if (setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0) {
      status = 'b';
      const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
      if (listener >= 0 && bind(listener, reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
          listen(listener, 4) == 0) {
        status = 'y';
        if (write(ready[1], &status, 1) != 1) _exit(2);
        for (;;) pause();
      }
    }
    ssize_t ignored = write(ready[1], &status, 1);
    (void)ignored;
    _exit(1);
  }
  // With this copy closed, a child that dies before writing gives end of file instead of a read
  // that blocks.
  close(ready[1]);
  char status = 0;
  const ssize_t n = read(ready[0], &status, 1);
  close(ready[0]);
  if (n != 1 || status != 'y') {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error(std::string("no listener at ") + name +
                             (status == 'u' ? ": cannot take the user id" : ": cannot bind or listen"));
  }
}

UnixListener::~UnixListener() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

}  // namespace testing_support
